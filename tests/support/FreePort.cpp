/*
 * Finds a free loopback port by binding a short-lived QTcpServer and reading its number.
 */
#include "FreePort.h"

#include <QTcpServer>

namespace FreePort {

quint16 loopback()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

QUrl closedUrl() { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(loopback())); }

} // namespace FreePort
