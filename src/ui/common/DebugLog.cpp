/*
 * Keeps the whole log in one string plus two switches, and every entry goes through logWrite,
 * which adds the line separator, appends it and emits written. A window built later copies
 * logText() once and then follows that signal. The logMessage overloads check both switches, then
 * build the optional date-time and tag columns before writing. The switch methods emit
 * switchesChanged and write their own notice through logWrite, which checks neither switch.
 */
#include "ui/common/DebugLog.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QPointer>

DebugLog::DebugLog(QObject* parent)
    : QObject(parent)
    , m_columnSeparator(QStringLiteral("\t"))
    , m_lineSeparator(QStringLiteral("\n"))
{
    // The member starts false, so a new log turns debug mode on here while logging stays off.
    m_enabled = true;
    logWrite(QStringLiteral("Debug initialized"));
}

DebugLog* DebugLog::instance()
{
    // Lives as long as the application object.
    static QPointer<DebugLog> log;
    // QPointer becomes null if the log is deleted with the application object, so a later call
    // builds a new one.
    if (!log)
        log = new DebugLog(QCoreApplication::instance());
    return log;
}

void DebugLog::setDebugEnabled(bool on)
{
    // No change means no switchesChanged, so the log window's boxes are not reset needlessly.
    if (m_enabled == on)
        return;
    m_enabled = on;
    emit switchesChanged();
}

void DebugLog::logWrite(const QString& text)
{
    const QString entry = text + m_lineSeparator;
    m_text += entry;
    emit written(entry);
}

void DebugLog::logMessage(const QString& message)
{
    if (!m_enabled || !m_logEnabled)
        return;
    logWrite(message);
}

void DebugLog::logMessage(const QString& message, bool withDateTime)
{
    if (!m_enabled || !m_logEnabled)
        return;
    QString line;
    if (withDateTime)
        line = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + m_columnSeparator;
    // Passed on to the one-argument overload, which checks the switches again; with withDateTime
    // false and tag "X", the entry becomes "X\tmessage\n".
    logMessage(line + message);
}

void DebugLog::logMessage(const QString& message, bool withDateTime, const QString& tag)
{
    if (!m_enabled || !m_logEnabled)
        return;
    QString line;
    if (withDateTime)
        line = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + m_columnSeparator;
    line += tag + m_columnSeparator;
    logMessage(line + message);
}

void DebugLog::enableLog()
{
    m_logEnabled = true;
    emit switchesChanged();
    logWrite(QStringLiteral("Log enabled"));
}

void DebugLog::disableLog()
{
    logWrite(QStringLiteral("Log disabled"));
    m_logEnabled = false;
    emit switchesChanged();
}

void DebugLog::start()
{
    setDebugEnabled(true);
    logWrite(QStringLiteral("Debug started"));
}

void DebugLog::stop()
{
    setDebugEnabled(false);
    logWrite(QStringLiteral("Debug stopped"));
}

void DebugLog::clearLog()
{
    m_text.clear();
    // Emitted before the notice is written, so a view that empties itself on cleared then shows
    // "Log cleared" as its only line.
    emit cleared();
    logWrite(QStringLiteral("Log cleared"));
}
