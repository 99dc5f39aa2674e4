#pragma once

#include <QObject>
#include <QString>

// The program's debug log: its lines and its two switches, in memory only.
// It needs no window: the log window (KTN_Debug) is built only when it is
// first shown, and then shows every line recorded before. A message is taken
// while both the debug mode (enabled()) and logging (isLogEnabled()) are on;
// the switches' own notices ("Log enabled", "Debug stopped"...) are written
// whatever the switches. Columns (date-time, tag, message) are tab-separated;
// every entry ends in "\n".
class DebugLog : public QObject
{
    Q_OBJECT
public:
    // A new log holds "Debug initialized", with the debug mode on and
    // logging off.
    explicit DebugLog(QObject* parent = nullptr);

    // The program's one log; making it builds no window.
    static DebugLog* instance();

    void logMessage(const QString& message);
    void logMessage(const QString& message, bool withDateTime);
    void logMessage(const QString& message, bool withDateTime, const QString& tag);
    void enableLog();
    void disableLog();
    void start();   // debug mode on
    void stop();    // debug mode off
    void clearLog();

    bool enabled() const { return m_enabled; }
    void setDebugEnabled(bool on);
    bool isLogEnabled() const { return m_logEnabled; }

    // Every entry recorded since the start or the last clearing.
    QString logText() const { return m_text; }

signals:
    void written(const QString& entry);   // the entry with its line end
    void cleared();
    void switchesChanged();

private:
    void logWrite(const QString& text);

    bool m_logEnabled = false;
    QString m_columnSeparator;
    QString m_lineSeparator;
    bool m_enabled = false;
    QString m_text;
};
