/*
 * Prints start-up timings on standard output, only when TOLVANE_STARTUP_TRACE is set. begin()
 * starts the clock all times are measured from; watchEventLoop() records when the event loop first
 * turns ("preloop") and tracks its longest hold with a 10 ms beat; watchMainWindow() reports the
 * status label's first paint ("window") and its first paint with a status text ("status"), and a
 * second later prints preloop, the resident size and the stall.
 */
#include "app/StartupTrace.h"

#include "core/LocalizationModule.h"
#include "platform/Dialogs.h"
#include "ui/control/WindowCtrl.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QLabel>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace StartupTrace {

namespace {

bool on()
{
    // Read once, on the first call; later changes to the environment are not seen.
    static const bool set = qEnvironmentVariableIsSet("TOLVANE_STARTUP_TRACE");
    return set;
}

QElapsedTimer& sinceMain()
{
    static QElapsedTimer clock;
    return clock;
}

// Stays -1 until the loop's first turn, and is printed as -1 if the summary comes first.
double preloopMs = -1;
double longestMs = 0;
qint64 lastBeatNs = 0;

void say(const char* what, double ms)
{
    std::printf("%s %.1f\n", what, ms);
    std::fflush(stdout);
}

// The resident size in kB (VmRSS).
double residentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble();
    return -1;
}

double nowMs()
{
    return double(sinceMain().nsecsElapsed()) / 1e6;
}

// Reports the first paint of the label showing one of the texts (any text
// when none are given), once that paint is done.
class PaintWatch : public QObject
{
public:
    PaintWatch(QLabel* label, QStringList texts, const char* word)
        : QObject(label), m_label(label), m_texts(std::move(texts)), m_word(word)
    {
        // The watch is the label's child, so it goes with the label.
        label->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!m_done && watched == m_label && event->type() == QEvent::Paint
            && (m_texts.isEmpty() || m_texts.contains(m_label->text()))) {
            m_done = true;
            // Deferred to the next turn so the time is taken after the paint has finished.
            QTimer::singleShot(0, this, [this] {
                say(m_word, nowMs());
                if (!m_texts.isEmpty())
                    QTimer::singleShot(1000, this, [] {
                        say("preloop", preloopMs);
                        say("rss", residentKb());
                        // The time before the first turn counts as a hold too, so the stall is at
                        // least preloop.
                        say("stall", std::max(preloopMs, longestMs));
                    });
            });
        }
        // Never swallows the event: the label paints as usual.
        return false;
    }

private:
    QLabel* m_label;
    QStringList m_texts;
    const char* m_word;
    bool m_done = false;
};

} // namespace

void begin()
{
    if (on())
        sinceMain().start();
}

void watchEventLoop()
{
    if (!on())
        return;
    QTimer::singleShot(0, QCoreApplication::instance(), [] {
        preloopMs = nowMs();
        lastBeatNs = sinceMain().nsecsElapsed();
        // A beat every 10 ms: the longest gap between two is the longest
        // time the event loop was held.
        auto* beat = new QTimer(QCoreApplication::instance());
        beat->setTimerType(Qt::PreciseTimer);
        QObject::connect(beat, &QTimer::timeout, beat, [] {
            const qint64 now = sinceMain().nsecsElapsed();
            // The expected 10 ms is taken off each gap: a beat 25 ms after the last counts as a 15
            // ms hold.
            longestMs = std::max(longestMs, double(now - lastBeatNs) / 1e6 - 10.0);
            lastBeatNs = now;
        });
        beat->start(10);
    });
}

void watchMainWindow()
{
    if (!on() || !WindowCtrl::exists())
        return;
    QLabel* status = WindowCtrl::instance()->LabelStato();
    // An empty list matches any text, so this reports the very first paint.
    new PaintWatch(status, {}, "window");
    new PaintWatch(status,
                   {platform::displayText(LocalizationModule::LabelStatoON()),
                    platform::displayText(LocalizationModule::LabelStatoOFF())},
                   "status");
}

} // namespace StartupTrace
