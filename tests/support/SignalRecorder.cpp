/*
 * Turns each of the update engine's signals into a named Event appended to a list, together with
 * the engine's stage and update flag read at the moment of emission. The query methods scan that
 * list by name, and waitFor runs the event loop until a name appears. Every connection uses the
 * recorder as its context, so it is dropped when the recorder is destroyed.
 */
#include "SignalRecorder.h"

#include "update/GD_Updater.h"

#include <QDeadlineTimer>
#include <QTest>

SignalRecorder::SignalRecorder(GD_Updater* engine, QObject* parent)
    : QObject(parent)
    , m_engine(engine)
{
    using E = GD_Updater;
    // These factories are grouped by signal shape. Each returns a lambda that drops the engine
    // pointer and keeps the remaining arguments in order under the given name, which must outlive
    // the connection, as these string literals do.
    auto progressOnly = [this](const char* name) {
        return [this, name](GD_Updater*, const QString& progress) { record(QLatin1String(name), {progress}); };
    };
    auto dataProgress = [this](const char* name) {
        return [this, name](GD_Updater*, const QString& data, const QString& progress) {
            record(QLatin1String(name), {data, progress});
        };
    };
    auto moduleStep = [this](const char* name) {
        return [this, name](GD_Updater*, const QString& module, int number, int count, const QString& progress) {
            // A module step keeps four arguments, for example ("foo", 2, 5, "40%") as string, int,
            // int and string. Event::arg turns each into text, so arg(1) gives "2".
            record(QLatin1String(name), {module, number, count, progress});
        };
    };
    auto moduleResult = [this](const char* name) {
        // The leading bool becomes args[0], so the module name sits at index 1 here but at index 0
        // for a module step.
        return [this, name](GD_Updater*, bool ok, const QString& module, int number, int count, const QString& progress) {
            record(QLatin1String(name), {ok, module, number, count, progress});
        };
    };

    // When the engine emits from the recorder's thread, the automatic connection is direct, so the
    // event is recorded while the engine is still inside its emit.
    connect(engine, &E::application_check_running, this, progressOnly("application_check_running"));
    connect(engine, &E::application_check_starting, this, progressOnly("application_check_starting"));
    connect(engine, &E::application_check_done, this, dataProgress("application_check_done"));
    connect(engine, &E::engine_check_running, this, progressOnly("engine_check_running"));
    connect(engine, &E::engine_check_starting, this, progressOnly("engine_check_starting"));
    connect(engine, &E::engine_check_done, this, dataProgress("engine_check_done"));
    connect(engine, &E::modules_check_running, this, moduleStep("modules_check_running"));
    connect(engine, &E::modules_check_starting, this, progressOnly("modules_check_starting"));
    connect(engine, &E::modules_check_done, this, dataProgress("modules_check_done"));
    connect(engine, &E::modules_download_running, this, moduleStep("modules_download_running"));
    connect(engine, &E::modules_download_starting, this, progressOnly("modules_download_starting"));
    connect(engine, &E::modules_download_done, this, dataProgress("modules_download_done"));
    connect(engine, &E::module_download_done, this, moduleResult("module_download_done"));
    connect(engine, &E::module_install_done, this, moduleResult("module_install_done"));
    connect(engine, &E::module_check_done, this,
            [this](GD_Updater*, const QString& module) { record(QStringLiteral("module_check_done"), {module}); });
    connect(engine, &E::UpdateProcessStopped, this,
            [this](GD_Updater*) { record(QStringLiteral("UpdateProcessStopped"), {}); });
    connect(engine, &E::UpdateProcessError, this, [this](GD_Updater*, const QString& stage, const QString& message) {
        record(QStringLiteral("UpdateProcessError"), {stage, message});
    });
    connect(engine, &E::modules_check_fetching_metadata, this, progressOnly("modules_check_fetching_metadata"));
}

void SignalRecorder::record(const QString& name, const QVariantList& args)
{
    // Stage and flag are read from the engine during the emission, so a test sees the state the
    // engine had set before emitting.
    Event event{name, args, m_engine->UpdateStage, m_engine->SomeUpdatesAvailables};
    m_events.append(event);
    // onEvent runs after the append, so any events it causes by calling back into the engine are
    // recorded after this one. It gets the local copy, not the list element, so appends made
    // during the handler cannot invalidate it.
    if (onEvent)
        onEvent(event);
}

void SignalRecorder::mark(const QString& name)
{
    // A marker takes the same snapshot as an event but has no arguments and never runs onEvent.
    m_events.append(Event{name, {}, m_engine->UpdateStage, m_engine->SomeUpdatesAvailables});
}

QStringList SignalRecorder::names() const
{
    QStringList list;
    for (const Event& e : m_events)
        list << e.name;
    return list;
}

int SignalRecorder::count(const QString& name) const
{
    int n = 0;
    for (const Event& e : m_events)
        n += e.name == name ? 1 : 0;
    return n;
}

SignalRecorder::Event SignalRecorder::last(const QString& name) const
{
    // The scan starts from the newest event. An absent name gives a default Event whose arg(i) is
    // an empty string.
    for (auto it = m_events.crbegin(); it != m_events.crend(); ++it) {
        if (it->name == name)
            return *it;
    }
    return Event();
}

QList<SignalRecorder::Event> SignalRecorder::all(const QString& name) const
{
    QList<Event> list;
    for (const Event& e : m_events) {
        if (e.name == name)
            list << e;
    }
    return list;
}

bool SignalRecorder::waitFor(const QString& name, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // The list is checked before the deadline, so an event already recorded returns true at once,
    // even with a zero timeout. Otherwise it polls every 10 ms while qWait processes events, which
    // lets queued signals arrive.
    while (!contains(name)) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(10);
    }
    return true;
}
