#pragma once

#include <QString>

// The few socket calls the SSH transport and the proxy tunnel make on sockets of their own,
// the same on Windows (Winsock) and elsewhere (POSIX).
namespace Sockets {

void closeSocket(qintptr socket);
// Ends every call waiting on the socket, in any thread, without closing it.
void shutdownSocket(qintptr socket);
bool setBlocking(qintptr socket, bool blocking);
// errno, or Winsock's last error.
int lastSocketError();
// The system's words for a failed getaddrinfo() (Windows' come as UTF-16).
QString addressLookupError(int rc);

} // namespace Sockets
