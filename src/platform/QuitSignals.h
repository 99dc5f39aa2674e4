#pragma once

#include <QList>
#include <QObject>

class QSocketNotifier;

namespace platform {

// Turns the signals that ask a program to end (SIGTERM from a logout or a
// kill, SIGINT from the terminal, SIGHUP when the terminal goes) into one
// quitRequested() on the event loop, so the program quits through its own
// closing instead of dying where it stands. One instance at a time.
class QuitSignals : public QObject
{
    Q_OBJECT
public:
    explicit QuitSignals(const QList<int>& signalNumbers, QObject* parent = nullptr);
    ~QuitSignals() override;

    // Whether the handlers are in place.
    bool isListening() const { return m_notifier != nullptr; }

signals:
    void quitRequested(int signalNumber);

private:
    void readSignal();

    QList<int> m_signals;
    QSocketNotifier* m_notifier = nullptr;
};

} // namespace platform
