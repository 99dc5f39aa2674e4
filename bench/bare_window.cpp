// The anchor of the start-up rows: a bare Qt Widgets program that shows a
// window of the main window's size with one label, and says when it is
// painted as the program does under TOLVANE_STARTUP_TRACE ("window MS", then
// "preloop MS" and "stall MS" a second later). With --tick it is woken each
// second by a timer that does nothing, the anchor of the idle CPU rows.

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QLabel>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cstdio>

namespace {
QElapsedTimer sinceMain;
double preloop = -1;
double longest = 0;
qint64 lastBeat = 0;

void say(const char* what, double ms)
{
    std::printf("%s %.1f\n", what, ms);
    std::fflush(stdout);
}

double nowMs()
{
    return double(sinceMain.nsecsElapsed()) / 1e6;
}

class PaintWatch : public QObject
{
public:
    explicit PaintWatch(QLabel* label) : QObject(label), m_label(label) { label->installEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!m_done && watched == m_label && event->type() == QEvent::Paint) {
            m_done = true;
            QTimer::singleShot(0, this, [] {
                say("window", nowMs());
                say("status", nowMs());
                QTimer::singleShot(1000, [] {
                    say("preloop", preloop);
                    say("stall", std::max(preloop, longest));
                });
            });
        }
        return false;
    }

private:
    QLabel* m_label;
    bool m_done = false;
};
} // namespace

int main(int argc, char* argv[])
{
    sinceMain.start();
    QApplication application(argc, argv);
    const bool ticking = QCoreApplication::arguments().contains(QStringLiteral("--tick"));
    QTimer::singleShot(0, &application, [ticking] {
        if (ticking)
            return;   // no 10 ms beat: it would be most of what is measured
        preloop = nowMs();
        lastBeat = sinceMain.nsecsElapsed();
        auto* beat = new QTimer(QCoreApplication::instance());
        beat->setTimerType(Qt::PreciseTimer);
        QObject::connect(beat, &QTimer::timeout, beat, [] {
            const qint64 now = sinceMain.nsecsElapsed();
            longest = std::max(longest, double(now - lastBeat) / 1e6 - 10.0);
            lastBeat = now;
        });
        beat->start(10);
    });
    QWidget window;
    window.resize(404, 120);
    QLabel label(QStringLiteral("Stato: servizio attivo"), &window);
    label.move(90, 20);
    new PaintWatch(&label);
    window.show();
    // --tick: woken each second by a timer that does nothing (the idle CPU
    // rows' anchor).
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &tick, [] {});
    if (ticking)
        tick.start(1000);
    return QApplication::exec();
}
