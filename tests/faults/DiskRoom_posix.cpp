#include "DiskRoom.h"

#include <csignal>

#include <sys/resource.h>

DiskRoom::DiskRoom(qint64 bytes)
{
    if (bytes < 0)
        return;
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit {};
    getrlimit(RLIMIT_FSIZE, &limit);
    m_saved = quint64(limit.rlim_cur);
    limit.rlim_cur = rlim_t(bytes);
    m_active = setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

DiskRoom::~DiskRoom()
{
    if (!m_active)
        return;
    rlimit limit {};
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = rlim_t(m_saved);
    setrlimit(RLIMIT_FSIZE, &limit);
}

const char *DiskRoom::unavailableReason() { return nullptr; }
