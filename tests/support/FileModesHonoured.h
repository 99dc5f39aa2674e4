#pragma once

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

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
        for (const int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
            reduced[cap / 32].effective &= ~(1u << (cap % 32));
        ok = ::syscall(SYS_capset, &header, reduced) == 0;
    }
    ~FileModesHonoured()
    {
        if (ok)
            ::syscall(SYS_capset, &header, saved);
    }
};
