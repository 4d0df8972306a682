/*
 * Keeps the trusted SFTP host keys in a small text file and judges a server's key against it.
 * Nothing is cached: lookups, trust() and forget() read the file anew through load(), so a change
 * made by another process counts from the next call. trust() and forget() change the loaded map
 * and hand it whole to write(). decide() puts the user's confirmed key on top of check(), and
 * checker() wraps it for the connection code.
 */
#include "sources/HostKeyStore.h"

#include "core/Error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>

HostKeyStore::HostKeyStore(QString filePath)
    : m_filePath(filePath.isEmpty() ? defaultFilePath() : std::move(filePath))
{
}

QString HostKeyStore::defaultFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/kijun/trusted_host_keys.txt");
}

bool HostKeyStore::isFingerprint(const QString &text)
{
    // A SHA-256 digest has 32 bytes, 256 bits; at 6 bits a base64 character that makes 43
    // characters, without the "=" padding.
    static const QRegularExpression pattern(QStringLiteral("^SHA256:[A-Za-z0-9+/]{43}$"));
    return pattern.match(text).hasMatch();
}

QString HostKeyStore::hostId(const QString &host, int port) { return HostId::of(host, port); }

HostKeyStore::Verdict HostKeyStore::decide(
    const QString &hostId, const QString &fingerprint, QString *trustedKey, const QString &confirmedKey) const
{
    try {
        const Verdict verdict = check(hostId, fingerprint);
        if (verdict == Verdict::Trusted)
            return verdict;
        // Unknown and Changed both get here, so a confirmed key also replaces an older trusted
        // one.
        if (!confirmedKey.isEmpty() && confirmedKey == fingerprint) {
            try {
                // decide() is const, so a copy does the writing; it has the same path and reaches
                // the same file.
                HostKeyStore(*this).trust(hostId, fingerprint);
            } catch (const Error &) {
                // Trusted for this run all the same; the next one asks again.
            }
            return Verdict::Trusted;
        }
        if (verdict == Verdict::Changed && trustedKey)
            *trustedKey = trusted(hostId);
        return verdict;
    } catch (...) {
        // Runs inside a transfer or a check: nothing may be thrown out of it.
        return Verdict::Unknown;
    }
}

HostKeyCheck HostKeyStore::checker(const QString &confirmedKey) const
{
    // The store is captured by value: the check may outlive this object and run on another thread.
    return [store = *this, confirmedKey](const QString &hostId, const QString &fingerprint, QString *trustedKey) {
        return store.decide(hostId, fingerprint, trustedKey, confirmedKey);
    };
}

QMap<QString, QString> HostKeyStore::load() const
{
    QMap<QString, QString> keys;
    QFile file(m_filePath);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return keys;
    // A trust file is a few lines; anything beyond this is not one.
    const QByteArray bytes = file.read(1024 * 1024);
    for (const QByteArray &raw : bytes.split('\n')) {
        // simplified() also strips a "\r". Blank lines give one field and are skipped; of two
        // lines for one host the later wins.
        const QList<QByteArray> fields = raw.simplified().split(' ');
        if (fields.size() != 2 || fields.at(0).startsWith('#'))
            continue;
        keys.insert(QString::fromUtf8(fields.at(0)), QString::fromUtf8(fields.at(1)));
    }
    return keys;
}

HostKeyStore::Verdict HostKeyStore::check(const QString &hostId, const QString &fingerprint) const
{
    const QString known = trusted(hostId);
    if (known.isEmpty())
        return Verdict::Unknown;
    return known == fingerprint ? Verdict::Trusted : Verdict::Changed;
}

QString HostKeyStore::trusted(const QString &hostId) const { return load().value(hostId); }

void HostKeyStore::trust(const QString &hostId, const QString &fingerprint)
{
    QMap<QString, QString> keys = load();
    keys.insert(hostId, fingerprint);
    write(keys);
}

void HostKeyStore::forget(const QString &hostId)
{
    QMap<QString, QString> keys = load();
    // An unknown hostId leaves the file untouched, so nothing can throw.
    if (keys.remove(hostId) > 0)
        write(keys);
}

void HostKeyStore::write(const QMap<QString, QString> &keys)
{
    QByteArray text("# SFTP host keys trusted by Kijun: host:port SHA256 fingerprint\n");
    for (auto it = keys.cbegin(); it != keys.cend(); ++it)
        text += it.key().toUtf8() + ' ' + it.value().toUtf8() + '\n';
    QDir().mkpath(QFileInfo(m_filePath).absolutePath());
    // QSaveFile replaces the old file at commit(), so a failed write leaves the earlier keys in
    // place.
    QSaveFile file(m_filePath);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit()) {
        throw Error(QStringLiteral("信頼するホスト鍵を保存できません: %1").arg(QDir::toNativeSeparators(m_filePath)));
    }
}
