#pragma once

#include "core/DaemonCommands.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <functional>


// The daemon's answers to "-V", "-h" and "-x", asked without ever waiting:
// each question runs in a shell of its own and its answer arrives on the
// event loop. A question the daemon leaves unanswered for TimeOut is ended
// (with everything it started) and counts as a silence.
//
// The version line is kept per daemon file: asked once, answered from memory
// until the file changes. A silence is kept only for RetryPause; the next
// need after it asks again.
class DaemonAnswers : public QObject
{
    Q_OBJECT
public:
    // place is the service's: its value when a question is asked counts.
    explicit DaemonAnswers(const DaemonPlace& place, QObject* parent = nullptr);
    ~DaemonAnswers() override;

    // What one question got.
    struct Answer {
        QString output;        // standard output
        QString errors;        // standard error
        int exitCode = 0;
        bool silent = false;   // nothing within TimeOut: ended
        bool cut = false;      // longer than the question's bound: cut there
    };
    using Reply = std::function<void(const Answer&)>;

    // --- "-V"
    // The version line known now for the daemon file in place (line ends
    // removed); empty while it is unknown or the daemon was silent. Asks
    // nothing.
    QString version() const;
    // Whether version() is the answer of the daemon file in place.
    bool versionKnown() const;
    // Whether the daemon file in place was silent when last asked (and is
    // not being asked again).
    bool versionSilent() const;
    // Whether a "-V" question is under way.
    bool versionPending() const;
    // Asks the daemon for its version unless it is known, under way, or was
    // silent less than RetryPause ago. versionAnswered follows when asked.
    void askVersion();
    // The line the daemon file now in place gave when asked elsewhere (the
    // installation): kept as its answer.
    void rememberVersion(const QString& line);

    // --- "-h" and "-x": one question each; reply runs on the event loop
    // once answered or silent, unless context has gone meanwhile. timeOut
    // replaces TimeOut when not negative.
    void askHelp(QObject* context, Reply reply);
    void askDescription(const QString& fileName, QObject* context, Reply reply, int timeOut = -1);
    // The command line of the last question asked (diagnostics, tests).
    QString lastCommand() const { return m_lastCommand; }

    // How long the daemon may take to answer.
    int TimeOut = DaemonCommands::AnswerTimeOut;
    // How long a silence stands before the next need asks again.
    int RetryPause = 3000;
    // How many times the daemon was asked for its version (diagnostics, tests).
    int versionQueries() const { return m_versionQueries; }

signals:
    // A "-V" question ended: line is the version line, empty with silent
    // when the daemon did not answer in time.
    void versionAnswered(const QString& line, bool silent);

private:
    // Runs command and calls reply with what it got, or with a silence after
    // timeOut (TimeOut when negative).
    void ask(const QString& command, qint64 outputLimit, QObject* context, Reply reply, int timeOut = -1);
    void versionReply(const Answer& answer);
    QString daemonPath() const;

    struct FileStamp {
        QString path;
        qint64 size = -1;
        qint64 inode = 0;
        qint64 mtimeNs = 0;
        qint64 ctimeNs = 0;
        bool valid() const { return size >= 0; }
        bool operator==(const FileStamp&) const = default;
    };
    static FileStamp stampOf(const QString& path);

    const DaemonPlace& m_place;
    QString m_lastCommand;

    FileStamp m_versionStamp;     // the file the kept line (or silence) belongs to
    QString m_versionLine;
    bool m_versionKept = false;
    bool m_versionSilent = false;
    QElapsedTimer m_silentSince;
    bool m_versionPending = false;
    FileStamp m_askedStamp;       // the file as it was when the question left
    int m_versionQueries = 0;
};
