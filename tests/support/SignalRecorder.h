#pragma once

#include "Patience.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>

class GD_Updater;

// Records the update engine's events in the order they are raised, each with
// its arguments (after the engine) and the engine's stage and update flag at
// that moment. A handler can be given that runs inside each event, after it is
// recorded, to call back into the engine as an owner does.
class SignalRecorder : public QObject
{
    Q_OBJECT
public:
    struct Event
    {
        QString name;
        QVariantList args;
        QString stage;                 // UpdateStage while the event is raised
        bool someUpdates = false;      // SomeUpdatesAvailables while the event is raised
        QString arg(int i) const { return args.value(i).toString(); }
    };

    explicit SignalRecorder(GD_Updater* engine, QObject* parent = nullptr);

    std::function<void(const Event&)> onEvent;

    QList<Event> events() const { return m_events; }
    QStringList names() const;
    int count(const QString& name) const;
    bool contains(const QString& name) const { return count(name) > 0; }
    Event last(const QString& name) const;          // the last event of that name
    QList<Event> all(const QString& name) const;
    void clear() { m_events.clear(); }
    // Adds a marker of the test's own between the events (e.g. an event-loop turn).
    void mark(const QString& name);

    // Lets the event loop run until an event of that name has been recorded.
    bool waitFor(const QString& name, int timeoutMs = Patience);

private:
    void record(const QString& name, const QVariantList& args);

    GD_Updater* m_engine;
    QList<Event> m_events;
};
