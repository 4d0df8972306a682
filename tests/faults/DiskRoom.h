#pragma once

#include <QtGlobal>

// For the length of one scope, writes that would make a file of this process larger than
// the given size fail (EFBIG, the signal ignored), as writes to a disk with that much room
// left fail. A negative size changes nothing. Made with the file-size limit of POSIX
// (RLIMIT_FSIZE); Windows limits no process's file size, so there a DiskRoom changes
// nothing and the tests of a full disk say why they cannot run (unavailableReason()).
class DiskRoom
{
public:
    explicit DiskRoom(qint64 bytes);
    ~DiskRoom();
    DiskRoom(const DiskRoom &) = delete;
    DiskRoom &operator=(const DiskRoom &) = delete;

    // Why a disk with little room cannot be made for a process here; nullptr where it can.
    static const char *unavailableReason();

private:
    quint64 m_saved = 0; // the limit before, to put back
    bool m_active = false;
};
