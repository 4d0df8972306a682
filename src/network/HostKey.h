#pragma once

#include <QString>

#include <functional>

// What a run, 接続テスト, 配信状況 and kijun-cli make of a server's host key, and the one
// name a server's key is filed under.

// A host key against the keys the user trusts.
enum class HostKeyVerdict {
    Trusted, // the key trusted for that server
    Unknown, // no key trusted for that server yet
    Changed, // a key other than the one trusted
};

// Decides on a server's key: hostId "host:port", fingerprint "SHA256:…"; for Changed,
// fills trustedKey with the fingerprint trusted before.
using HostKeyCheck
    = std::function<HostKeyVerdict(const QString &hostId, const QString &fingerprint, QString *trustedKey)>;

namespace HostId {
// "host:port" with the host in lower case: how results name a server and how its trusted
// key is filed.
inline QString of(const QString &host, int port) { return host.toLower() + u':' + QString::number(port); }
} // namespace HostId
