// Windows has no limit on the size of a process's files, and a small disk of its own
// (a virtual disk, a quota) needs an administrator: the room left cannot be made small.
#include "DiskRoom.h"

DiskRoom::DiskRoom(qint64) { }

DiskRoom::~DiskRoom() = default;

const char *DiskRoom::unavailableReason()
{
    return "Windows limits no process's file size: a disk without room cannot be made for a test";
}
