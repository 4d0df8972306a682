#pragma once

#include <QMap>
#include <QString>

#include "network/HostKey.h"

// The SFTP host keys the user has trusted, kept per user (never in the program folder, which
// may be shared or read-only): one line "host:port SHA256:…" each, in
// GenericConfigLocation/kijun/trusted_host_keys.txt. The window and kijun-cli share it.
class HostKeyStore
{
public:
    using Verdict = HostKeyVerdict;

    // An empty filePath stands for the user's own store.
    explicit HostKeyStore(QString filePath = defaultFilePath());
    static QString defaultFilePath();

    // Whether text has the form of such a fingerprint.
    static bool isFingerprint(const QString &text);

    // "host:port", the key the store files a server's key under.
    static QString hostId(const QString &host, int port);

    Verdict check(const QString &hostId, const QString &fingerprint) const;
    // The one decision on a server's key, for a run, 接続テスト, 配信状況 and kijun-cli alike:
    // the key trusted for hostId is Trusted; a key the user has compared another way
    // (confirmedKey, kijun-cli's --trust-host-key) is Trusted and stored for the next time
    // (for this run only, when the file cannot be written); another key than the trusted
    // one is Changed (trustedKey names the trusted one); else Unknown. Never throws.
    Verdict decide(
        const QString &hostId, const QString &fingerprint, QString *trustedKey, const QString &confirmedKey = {}) const;
    // decide() as a check for a transfer or a ServerCheck, on a copy of this store.
    HostKeyCheck checker(const QString &confirmedKey = {}) const;
    // The fingerprint trusted for hostId, empty when none.
    QString trusted(const QString &hostId) const;
    // Trusts fingerprint for hostId, replacing an older one. Throws Error when the file
    // cannot be written.
    void trust(const QString &hostId, const QString &fingerprint);
    // Forgets the key of hostId: the next connection asks again. Throws Error as trust().
    void forget(const QString &hostId);
    // Every trusted key: hostId → fingerprint.
    QMap<QString, QString> all() const { return load(); }
    QString filePath() const { return m_filePath; }

private:
    QMap<QString, QString> load() const;
    void write(const QMap<QString, QString> &keys);

    QString m_filePath;
};
