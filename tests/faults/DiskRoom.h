#pragma once

#include <QtGlobal>

#include <csignal>

#include <sys/resource.h>

// For the length of one scope, writes that would make a file of this process larger than
// the given size fail (EFBIG, the signal ignored), as writes to a disk with that much room
// left fail. A negative size changes nothing.
class DiskRoom
{
public:
    explicit DiskRoom(qint64 bytes)
    {
        if (bytes < 0)
            return;
        std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_saved);
        rlimit limited = m_saved;
        limited.rlim_cur = rlim_t(bytes);
        m_active = setrlimit(RLIMIT_FSIZE, &limited) == 0;
    }
    ~DiskRoom()
    {
        if (m_active)
            setrlimit(RLIMIT_FSIZE, &m_saved);
    }
    DiskRoom(const DiskRoom &) = delete;
    DiskRoom &operator=(const DiskRoom &) = delete;

private:
    rlimit m_saved {};
    bool m_active = false;
};
