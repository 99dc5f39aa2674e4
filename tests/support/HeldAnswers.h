#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

// Holds the stand-in daemon's answers to -V, -h and -x (RADURIR_ANSWER_HOLD)
// from the question's launch until the test lets them go, so a test can act
// "while the answer is on its way" however long a loaded machine takes to
// get it there. Questions launched while it lives inherit the hold; when it
// ends, its folder goes and whatever it still held answers.
class HeldAnswers
{
public:
    HeldAnswers()
        : m_gate(m_folder.path() + QStringLiteral("/answer"))
    {
        qputenv("RADURIR_ANSWER_HOLD", QFile::encodeName(m_gate));
    }
    ~HeldAnswers() { qunsetenv("RADURIR_ANSWER_HOLD"); }
    HeldAnswers(const HeldAnswers&) = delete;
    HeldAnswers& operator=(const HeldAnswers&) = delete;

    bool isValid() const { return m_folder.isValid(); }
    // The environment entry every process started under the hold carries.
    QByteArray entry() const { return "RADURIR_ANSWER_HOLD=" + QFile::encodeName(m_gate); }

    // The held questions answer; later ones answer at once.
    bool letGo()
    {
        QFile gate(m_gate);
        return gate.exists() || gate.open(QIODevice::WriteOnly);
    }

private:
    QTemporaryDir m_folder;
    QString m_gate;
};
