#pragma once

#include "Patience.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStringList>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace filemodes {

inline constexpr int Rights[] = {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER};

// Set in a test's child that is to honour file modes (runHonouringThem()).
inline constexpr char Variable[] = "TOLVANE_TEST_HONOUR_FILE_MODES";

// From here on the process honours file modes as any user does, root
// included, for good: the rights to pass them leave every set, so threads
// and commands started afterwards have none either. Called before the
// process makes its first thread, it holds for all of them.
inline bool honourForGood()
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (::syscall(SYS_capget, &header, data) != 0)
        return false;
    for (const int cap : Rights) {
        data[cap / 32].effective &= ~(1u << (cap % 32));
        data[cap / 32].permitted &= ~(1u << (cap % 32));
        data[cap / 32].inheritable &= ~(1u << (cap % 32));
    }
    return ::syscall(SYS_capset, &header, data) == 0;
}

// Runs this test's function again in a child of the test, with `Variable`
// set: the test's initMain() then calls honourForGood(), before Qt makes a
// thread. For a check of what a file's mode does, run as root, where the
// program reads on threads of its own. Answers the child's exit code (its
// output is the test's), -1 when it did not end.
inline int runHonouringThem(const char* function)
{
    QProcess child;
    child.setProgram(QCoreApplication::applicationFilePath());
    child.setArguments({QString::fromLatin1(function)});
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(Variable), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start();
    if (!child.waitForFinished(Patience)) {
        child.kill();
        child.waitForFinished(Patience);
        return -1;
    }
    return child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
}

} // namespace filemodes

// While it lives, the calling thread honours file modes as any user does,
// root included (its rights to pass them are set aside, then given back).
struct FileModesHonoured {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved[2] = {};
    bool ok = false;

    FileModesHonoured()
    {
        if (::syscall(SYS_capget, &header, saved) != 0)
            return;
        __user_cap_data_struct reduced[2] = {saved[0], saved[1]};
        for (const int cap : filemodes::Rights)
            reduced[cap / 32].effective &= ~(1u << (cap % 32));
        ok = ::syscall(SYS_capset, &header, reduced) == 0;
    }
    ~FileModesHonoured()
    {
        if (ok)
            ::syscall(SYS_capset, &header, saved);
    }
};
