#pragma once

#include <QtGlobal>

// The few socket calls the SSH transport and the proxy tunnel make on sockets of their own,
// the same on Windows (Winsock) and elsewhere (POSIX).
namespace Sockets {

void closeSocket(qintptr socket);
// Ends every call waiting on the socket, in any thread, without closing it.
void shutdownSocket(qintptr socket);
bool setBlocking(qintptr socket, bool blocking);
// errno, or Winsock's last error.
int lastSocketError();

} // namespace Sockets
