#pragma once

#include <QUrl>

// Ports on this machine for tests: nothing else in the tests picks one.
namespace FreePort {

// A loopback port that was free a moment ago (the system's choice).
quint16 loopback();

// http://127.0.0.1:<port> where nothing listens: requests fail at once with "refused".
QUrl closedUrl();

} // namespace FreePort
