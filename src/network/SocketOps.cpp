/*
 * Each function casts the qintptr handle to the platform's own type, SOCKET or int, and makes the
 * matching system call, chosen at compile time.
 */
#include "network/SocketOps.h"

#include <cerrno>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netdb.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace Sockets {

void closeSocket(qintptr socket)
{
#ifdef _WIN32
    ::closesocket(SOCKET(socket));
#else
    ::close(int(socket));
#endif
}

void shutdownSocket(qintptr socket)
{
#ifdef _WIN32
    ::shutdown(SOCKET(socket), SD_BOTH);
#else
    ::shutdown(int(socket), SHUT_RDWR);
#endif
}

bool setBlocking(qintptr socket, bool blocking)
{
#ifdef _WIN32
    // FIONBIO's argument switches non-blocking mode on, so blocking passes 0.
    u_long mode = blocking ? 0 : 1;
    return ::ioctlsocket(SOCKET(socket), FIONBIO, &mode) == 0;
#else
    const int flags = ::fcntl(int(socket), F_GETFL, 0);
    // Other status flags are kept; a failed F_GETFL (-1) is never written back.
    return flags >= 0 && ::fcntl(int(socket), F_SETFL, blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK) == 0;
#endif
}

// Call it right after the failure: later calls may overwrite the value.
int lastSocketError()
{
#ifdef _WIN32
    return WSAGetLastError();
#else
    return errno;
#endif
}

QString addressLookupError(int rc)
{
#ifdef _WIN32
    return QString::fromWCharArray(gai_strerrorW(rc));
#else
    return QString::fromLocal8Bit(gai_strerror(rc));
#endif
}

} // namespace Sockets
