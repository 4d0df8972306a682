/*
 * Puts a generated source tree behind a real sshd and writes the settings a program folder needs
 * to reach it. The server comes first, because the tree goes into its root and the endpoint,
 * account and host key are all read from it.
 */
#include "SftpFixture.h"

#include "sources/DataSources.h"
#include "sources/HostKeyStore.h"
#include "sources/SourceSettings.h"

#include <QDir>
#include <QFile>

GsiSim::SourceTreeOptions SftpFixture::tree(
    const QStringList &sources, const QStringList &stations, const QList<QDate> &days, const QStringList &missing)
{
    GsiSim::SourceTreeOptions options;
    options.sources = sources;
    options.stations = stations;
    options.days = days;
    options.missing = GsiSim::NamePatterns(missing);
    return options;
}

SftpFixture::SftpFixture(const GsiSim::SourceTreeOptions &tree, const SshdServer::Options &options)
    : m_sshd(options)
{
    // Without days no tree is written, and the fixture is still ready with an empty error;
    // addTree() can fill it later.
    if (m_sshd.isReady() && !tree.days.isEmpty())
        addTree(tree);
}

bool SftpFixture::addTree(GsiSim::SourceTreeOptions tree)
{
    tree.folder = root();
    QString error;
    // A count of zero is a failure too, even when the writer gives no error text, so a test cannot
    // go on against an empty server.
    if (GsiSim::writeSourceTree(tree, &error) <= 0) {
        m_error = error.isEmpty() ? QStringLiteral("the source tree has no file") : error;
        return false;
    }
    // Needed after every write, since the new files must be readable by the SFTP account.
    m_sshd.makeReadable();
    return true;
}

QString SftpFixture::servedFile(
    const QString &source, const QString &station, const QDate &day, int hour, const QString &kind) const
{
    return root() + u'/' + GsiSim::sourceTreePath(source, station, day, hour, kind);
}

DataSource SftpFixture::source(const QString &name) const
{
    // The name must be one that builtIn() knows, as its result is dereferenced directly.
    return *DataSources::builtIn(name, QStringLiteral("127.0.0.1:%1").arg(port()));
}

void SftpFixture::writeEndpoints(const QString &programFolder, quint16 port, const QString &more)
{
    QFile file(QDir(programFolder).filePath(QStringLiteral("endpoints.ini")));
    // Replaces an earlier endpoints.ini. Keys in more that come before a section header of their
    // own fall under [data_source].
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write((QStringLiteral("[data_source]\nhost=127.0.0.1:%1\n").arg(port) + more).toUtf8());
}

void SftpFixture::saveAccount(const QString &programFolder, const QString &source) const
{
    SourceSettings::save(programFolder, { source, {}, {} }, { user(), password() });
}

void SftpFixture::trustHostKey(const QString &keyFile) const
{
    HostKeyStore(keyFile).trust(hostId(), hostKeyFingerprint());
}
