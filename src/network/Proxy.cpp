/*
 * Finds the HTTP proxy for a connection from a typed address or from environment variables.
 * fromEnvironment() lets bypasses() weigh the exemption list, picks the variable for the scheme
 * and gives its text to parse(), which yields a ProxyServer or a reason. hostPort() and display()
 * turn a ProxyServer back into text. An error text is written only on failure, so a caller that
 * tells "no proxy" from "unusable proxy" by it starts with an empty string.
 */
#include "network/Proxy.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QUrl>

QString ProxyServer::hostPort() const
{
    // The brackets keep the address apart from the port: "::1" with port 1080 becomes
    // "[::1]:1080".
    const QString shownHost = host.contains(u':') ? QStringLiteral("[%1]").arg(host) : host;
    return QStringLiteral("%1:%2").arg(shownHost).arg(port);
}

QString ProxyServer::display() const
{
    return user.isEmpty() ? QStringLiteral("http://%1").arg(hostPort())
                          : QStringLiteral("http://%1@%2").arg(user, hostPort());
}

namespace Proxy {

namespace {

bool refuse(QString *error, const QString &reason)
{
    if (error)
        *error = reason;
    return false;
}

} // namespace

std::optional<ProxyServer> parse(const QString &text, QString *error)
{
    QString trimmed = text.trimmed();
    const QString shape = QStringLiteral("プロキシは http://ホスト名:ポート番号 の形で指定して下さい: %1");
    if (trimmed.isEmpty()) {
        refuse(error, QStringLiteral("プロキシのアドレスが空です。"));
        return std::nullopt;
    }
    // Has to come before the parsing: in "proxy:8080" QUrl would take "proxy" for the scheme.
    if (!trimmed.contains(QStringLiteral("://")))
        trimmed.prepend(QStringLiteral("http://"));
    const QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) {
        refuse(error, shape.arg(text));
        return std::nullopt;
    }
    if (url.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) != 0) {
        refuse(error, QStringLiteral("プロキシは http:// のものだけが使えます（%1 は使えません）。").arg(url.scheme()));
        return std::nullopt;
    }
    // A path of "/" is what many settings carry; anything more is not a proxy address.
    if ((!url.path().isEmpty() && url.path() != QLatin1String("/")) || url.hasQuery() || url.hasFragment()) {
        refuse(error, shape.arg(text));
        return std::nullopt;
    }
    const int port = url.port(1080);
    // Port 0 is refused because isSet() takes it to mean that there is no proxy.
    if (port <= 0 || port > 65535) {
        refuse(error, shape.arg(text));
        return std::nullopt;
    }
    ProxyServer proxy;
    proxy.host = url.host();
    proxy.port = quint16(port);
    // Decoding lets a user or password hold characters with a meaning in addresses: "a%40b"
    // becomes "a@b".
    proxy.user = url.userName(QUrl::FullyDecoded);
    proxy.password = url.password(QUrl::FullyDecoded);
    return proxy;
}

bool bypasses(const QString &noProxy, const QString &host)
{
    const QString name = host.toLower().remove(u'[').remove(u']');
    // An address must equal an entry as a whole. By the suffix rule for names, an entry "0.0.1"
    // would also exempt 10.0.0.1.
    const bool isAddress = !QHostAddress(name).isNull();
    const QStringList entries = noProxy.split(QRegularExpression(QStringLiteral("[,\\s]+")), Qt::SkipEmptyParts);
    for (QString entry : entries) {
        entry = entry.toLower();
        if (entry == QLatin1String("*"))
            return true;
        // An entry may carry a port ("example.jp:22"); the host part decides.
        if (!entry.startsWith(u'[') && entry.count(u':') == 1)
            entry = entry.left(entry.indexOf(u':'));
        entry.remove(u'[').remove(u']');
        if (isAddress) {
            if (entry == name)
                return true;
            continue;
        }
        if (entry.startsWith(u'.'))
            entry = entry.mid(1);
        // Entries such as "." or ":22" have nothing left by now and exempt no host.
        if (entry.isEmpty())
            continue;
        // The dot in front keeps to whole labels: "example.jp" exempts "sftp.example.jp" but not
        // "myexample.jp".
        if (name == entry || name.endsWith(u'.' + entry))
            return true;
    }
    return false;
}

QString processEnvironment(const QString &name) { return qEnvironmentVariable(name.toLocal8Bit().constData()); }

std::optional<ProxyServer> fromEnvironment(
    const QString &scheme, const QString &host, const Environment &environment, QString *error)
{
    // The lower-case variable wins; the upper-case one is read only when the other is empty and
    // lowerOnly is not set.
    const auto read = [&](const QString &name, bool lowerOnly = false) {
        QString value = environment(name.toLower());
        if (value.isEmpty() && !lowerOnly)
            value = environment(name.toUpper());
        return value.trimmed();
    };
    // Comes before the proxy variables, so an exempt host goes direct even when a proxy variable
    // holds unusable text.
    QString noProxy = read(QStringLiteral("no_proxy"));
    if (!noProxy.isEmpty() && bypasses(noProxy, host))
        return std::nullopt;

    const QString kind = scheme.toLower();
    QString name;
    QString value;
    if (kind == QLatin1String("http")) {
        // curl reads only the lower-case http_proxy: HTTP_PROXY can be set by a web server
        // for the programs it starts (CGI), from a request's header.
        name = QStringLiteral("http_proxy");
        value = read(name, true);
    } else if (kind == QLatin1String("ftp") || kind == QLatin1String("ftps")) {
        name = QStringLiteral("ftp_proxy");
        value = read(name);
    } else {
        // Every other scheme lands here, sftp as well as https.
        name = QStringLiteral("https_proxy");
        value = read(name);
    }
    if (value.isEmpty()) {
        // name changes along with value, so that the message below names the variable the text
        // came from.
        name = QStringLiteral("all_proxy");
        value = read(name);
    }
    if (value.isEmpty())
        return std::nullopt;
    QString reason;
    const std::optional<ProxyServer> proxy = parse(value, &reason);
    if (!proxy && error)
        *error = QStringLiteral("環境変数 %1 のプロキシを使えません。%2").arg(name, reason);
    return proxy;
}

} // namespace Proxy
