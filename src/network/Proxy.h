#pragma once

#include <QString>

#include <functional>
#include <optional>

// An HTTP proxy a connection goes through: SFTP by a CONNECT tunnel, the libcurl sources
// as libcurl sends them.
struct ProxyServer
{
    QString host;
    quint16 port = 0;
    QString user; // empty: no authentication
    QString password; // never logged, never shown

    bool isSet() const { return !host.isEmpty() && port != 0; }
    // "http://user@host:port" (user only when there is one): what logs and messages show.
    // The password never appears in it.
    QString display() const;
    // "host:port" ([host]:port for an IPv6 address).
    QString hostPort() const;
};

namespace Proxy {

// Reads "http://[USER[:PASSWORD]@]HOST[:PORT]" (the scheme may be left out; the port is 1080
// when left out, as curl takes it). Only http proxies are taken: a tunnel through https or
// socks is not built. Returns nothing, with a Japanese reason in error, when the text is
// not of that form. A user or password is percent-decoded.
std::optional<ProxyServer> parse(const QString &text, QString *error = nullptr);

// Whether host is exempt from the proxy by a no_proxy list ("*", or comma-separated host
// names and domain suffixes, ".example.jp" or "example.jp" matching example.jp and its
// sub-domains; a ":port" on an entry is ignored). IP addresses match as written.
bool bypasses(const QString &noProxy, const QString &host);

// Reads an environment variable; the seam for tests.
using Environment = std::function<QString(const QString &name)>;
// The process's own environment.
QString processEnvironment(const QString &name);

// The proxy curl would take from the environment for a connection of scheme ("sftp", "http",
// "https", "ftp") to host: [scheme]_proxy (https_proxy for https, http_proxy — lower case
// only — for http, ftp_proxy for ftp; SFTP, which has no proxy variable of its own, takes
// https_proxy), else all_proxy; each in lower, then upper case. no_proxy (or NO_PROXY)
// exempts hosts. Nothing when no variable names one. A variable whose text is no http
// proxy is reported in error (and nothing returned), so a typing mistake is not taken for
// "go direct".
std::optional<ProxyServer> fromEnvironment(const QString &scheme, const QString &host,
    const Environment &environment = processEnvironment, QString *error = nullptr);

// The proxy the operating system's settings name for scheme and host: on Windows the
// user's proxy settings (インターネット オプション, read through WinHTTP, with their
// exception list); elsewhere the environment as fromEnvironment() reads it.
std::optional<ProxyServer> fromSystem(const QString &scheme, const QString &host, QString *error = nullptr);

} // namespace Proxy
