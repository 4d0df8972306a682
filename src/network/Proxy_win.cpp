// Windows keeps the user's proxy settings (インターネット オプション / 設定 → プロキシ);
// WinHTTP reads them, and runs the automatic configuration script when one is set.
#include "network/Proxy.h"

#include <QRegularExpression>
#include <QStringList>

#include <string>

#include <windows.h>
#include <winhttp.h>

namespace Proxy {

namespace {

QString takeString(LPWSTR text)
{
    if (!text)
        return {};
    const QString value = QString::fromWCharArray(text);
    GlobalFree(text);
    return value;
}

// The exception list of the settings: entries separated by ";" with "*" wildcards, and
// "<local>" for names without a dot.
bool bypassedBySettings(const QString &list, const QString &host)
{
    const QStringList entries = list.split(QRegularExpression(QStringLiteral("[;\\s]+")), Qt::SkipEmptyParts);
    for (const QString &entry : entries) {
        if (entry.compare(QLatin1String("<local>"), Qt::CaseInsensitive) == 0) {
            if (!host.contains(u'.'))
                return true;
            continue;
        }
        const QRegularExpression pattern(
            QRegularExpression::wildcardToRegularExpression(entry), QRegularExpression::CaseInsensitiveOption);
        if (pattern.match(host).hasMatch())
            return true;
    }
    return false;
}

// One proxy out of a list "host:port" or "http=host:port;https=host:port;…" for scheme
// (SFTP goes as https would).
QString pickFromList(const QString &list, const QString &scheme)
{
    const QString wanted
        = scheme == QLatin1String("http") || scheme == QLatin1String("ftp") ? scheme : QStringLiteral("https");
    QString general;
    const QStringList entries = list.split(QRegularExpression(QStringLiteral("[;\\s]+")), Qt::SkipEmptyParts);
    for (const QString &entry : entries) {
        const qsizetype equals = entry.indexOf(u'=');
        if (equals < 0) {
            if (general.isEmpty())
                general = entry;
            continue;
        }
        if (entry.left(equals).compare(wanted, Qt::CaseInsensitive) == 0)
            return entry.mid(equals + 1);
    }
    return general;
}

std::optional<ProxyServer> parseEntry(const QString &entry, QString *error)
{
    if (entry.isEmpty())
        return std::nullopt;
    QString reason;
    const std::optional<ProxyServer> proxy = parse(entry, &reason);
    if (!proxy && error)
        *error = QStringLiteral("OS のプロキシ設定を使えません。%1").arg(reason);
    return proxy;
}

} // namespace

std::optional<ProxyServer> fromSystem(const QString &scheme, const QString &host, QString *error)
{
    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG settings {};
    if (!WinHttpGetIEProxyConfigForCurrentUser(&settings))
        return std::nullopt; // no settings at all: direct
    const bool autoDetect = settings.fAutoDetect != FALSE;
    const QString scriptUrl = takeString(settings.lpszAutoConfigUrl);
    const QString fixed = takeString(settings.lpszProxy);
    const QString exceptions = takeString(settings.lpszProxyBypass);

    if (autoDetect || !scriptUrl.isEmpty()) {
        HINTERNET session
            = WinHttpOpen(L"Kijun", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
        if (session) {
            WINHTTP_AUTOPROXY_OPTIONS options {};
            const std::wstring script = scriptUrl.toStdWString();
            if (!scriptUrl.isEmpty()) {
                options.dwFlags = WINHTTP_AUTOPROXY_CONFIG_URL;
                options.lpszAutoConfigUrl = script.c_str();
            } else {
                options.dwFlags = WINHTTP_AUTOPROXY_AUTO_DETECT;
                options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
            }
            options.fAutoLogonIfChallenged = TRUE;
            // The script decides by URL; an SFTP server is asked for as its https address.
            const QString target = QStringLiteral("%1://%2/")
                                       .arg(scheme == QLatin1String("http") ? scheme : QStringLiteral("https"), host);
            const std::wstring url = target.toStdWString();
            WINHTTP_PROXY_INFO info {};
            const bool found = WinHttpGetProxyForUrl(session, url.c_str(), &options, &info) != FALSE;
            const QString list = takeString(info.lpszProxy);
            takeString(info.lpszProxyBypass);
            WinHttpCloseHandle(session);
            if (found) {
                if (info.dwAccessType != WINHTTP_ACCESS_TYPE_NAMED_PROXY || list.isEmpty())
                    return std::nullopt; // the script says DIRECT
                return parseEntry(pickFromList(list, scheme), error);
            }
            // No script found or it failed: the fixed settings below still hold.
        }
    }
    if (fixed.isEmpty() || bypassedBySettings(exceptions, host))
        return std::nullopt;
    return parseEntry(pickFromList(fixed, scheme), error);
}

} // namespace Proxy
