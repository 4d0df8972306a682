#pragma once

#include "BenchMeasures.h"
#include "SshdServer.h"

#include "sources/DataSources.h"

#include <QFile>
#include <QString>
#include <QStringList>

// The reference side of the SFTP benchmarks: curl's -K file for the addresses, logging in
// to sshd with its account and pinned to its host key, each address saved under its file
// name in folder. Returns the saved files that gzip -d then unpacks (the gzip files, not
// the navigation tars, which Kijun keeps as they are).
inline QStringList writeCurlConfig(
    const QString &configFile, const SshdServer &sshd, const QStringList &addresses, const QString &folder)
{
    QFile config(configFile);
    if (!config.open(QIODevice::WriteOnly | QIODevice::Truncate))
        BenchMeasures::fail(QStringLiteral("cannot write the curl config"));
    config.write(QStringLiteral("user = \"%1:%2\"\nhostpubsha256 = \"%3\"\nfail\nsilent\n")
                     .arg(sshd.user(), sshd.password(), sshd.hostKeyFingerprint().mid(7))
                     .toUtf8());
    QStringList gzipped;
    for (const QString &address : addresses) {
        const QString out = folder + u'/' + DataSources::remoteFileName(address);
        config.write(QStringLiteral("url = \"%1\"\noutput = \"%2\"\n").arg(address, out).toUtf8());
        if (out.endsWith(QLatin1String(".gz")) && !out.endsWith(QLatin1String(".tar.gz")))
            gzipped << out;
    }
    return gzipped;
}
