#pragma once

#include "SourceTree.h"
#include "SshdServer.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

struct DataSource;

// GSI's SFTP service on loopback for the length of one test: Debian's sshd (SshdServer) with
// its SFTP account, serving the file tree gsi-sim writes; and what a program folder needs to
// fetch from it (endpoints.ini, the account in DATASOURCE.ini, the trusted host key). Like
// SshdServer it needs root: a test skips with SKIP_WITHOUT_SSHD() first.
class SftpFixture
{
public:
    // The tree of these sources, stations and days; missing names the files left out
    // (with .gz / .tar.gz).
    static GsiSim::SourceTreeOptions tree(const QStringList &sources, const QStringList &stations,
        const QList<QDate> &days, const QStringList &missing = {});

    // Starts sshd and writes the tree (none when it has no day) into its root, readable.
    explicit SftpFixture(const GsiSim::SourceTreeOptions &tree = {}, const SshdServer::Options &options = {});

    SftpFixture(const SftpFixture &) = delete;
    SftpFixture &operator=(const SftpFixture &) = delete;

    // sshd is up and the tree written; errorString() says why not.
    bool isReady() const { return m_sshd.isReady() && m_error.isEmpty(); }
    QString errorString() const { return m_error.isEmpty() ? m_sshd.errorString() : m_error; }

    SshdServer &sshd() { return m_sshd; }
    const SshdServer &sshd() const { return m_sshd; }
    quint16 port() const { return m_sshd.port(); }
    QString user() const { return m_sshd.user(); }
    QString password() const { return m_sshd.password(); }
    QString root() const { return m_sshd.root(); }
    QString hostId() const { return m_sshd.hostId(); }
    QString hostKeyFingerprint() const { return m_sshd.hostKeyFingerprint(); }

    // Writes more of the tree into the root, readable; false with errorString() set.
    bool addTree(GsiSim::SourceTreeOptions tree);
    // Where the server keeps one file of the tree (the arguments of GsiSim::sourceTreePath).
    QString servedFile(
        const QString &source, const QString &station, const QDate &day, int hour, const QString &kind) const;
    // A built-in data source at this server.
    DataSource source(const QString &name) const;

    // programFolder/endpoints.ini sending the data source to 127.0.0.1:port, with more
    // sections after it (e.g. "[endpoints]\ntransfer_stall_seconds=2\n").
    static void writeEndpoints(const QString &programFolder, quint16 port, const QString &more = {});
    // The same for this server.
    void writeEndpoints(const QString &programFolder) const { writeEndpoints(programFolder, port()); }
    // The account in programFolder's DATASOURCE.ini, with source as the data source.
    void saveAccount(const QString &programFolder, const QString &source) const;
    // The server's key trusted in the store at keyFile (empty: the per-user store kijun-cli uses).
    void trustHostKey(const QString &keyFile = {}) const;

private:
    SshdServer m_sshd;
    QString m_error;
};

// In a test function or initTestCase(): skips where sshd cannot run (not root, not installed).
#define SKIP_WITHOUT_SSHD()                                                                                            \
    do {                                                                                                               \
        if (const QString reason_ = SshdServer::skipReason(); !reason_.isEmpty())                                      \
            QSKIP(qPrintable(reason_));                                                                                \
    } while (false)
