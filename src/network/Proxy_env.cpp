// Where the system keeps no proxy settings of its own, programs read the environment.
#include "network/Proxy.h"

namespace Proxy {

std::optional<ProxyServer> fromSystem(const QString &scheme, const QString &host, QString *error)
{
    return fromEnvironment(scheme, host, processEnvironment, error);
}

} // namespace Proxy
