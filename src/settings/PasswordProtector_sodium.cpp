// Platforms without a per-user data-protection facility: XSalsa20-Poly1305 (libsodium's
// secretbox) under a random 256-bit key that only this user can read. The key lives in the
// user's configuration folder, never beside the program, so copying the program folder
// (with its settings file) to another machine or account does not carry the key along.
#include "PasswordProtector.h"

#include "core/Error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <sodium.h>

namespace {

constexpr qsizetype KeyBytes = crypto_secretbox_KEYBYTES;
constexpr qsizetype NonceBytes = crypto_secretbox_NONCEBYTES;
constexpr qsizetype MacBytes = crypto_secretbox_MACBYTES;

unsigned char *bytes(QByteArray &b) { return reinterpret_cast<unsigned char *>(b.data()); }

const unsigned char *bytes(const QByteArray &b) { return reinterpret_cast<const unsigned char *>(b.constData()); }

void wipe(QByteArray &b)
{
    sodium_memzero(b.data(), size_t(b.size()));
    b.clear();
}

std::optional<QByteArray> readKey(const QString &path)
{
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray key = file.read(KeyBytes + 1);
    if (key.size() != KeyBytes) {
        wipe(key);
        return std::nullopt;
    }
    return key;
}

Error keyError(const QString &path, const QString &reason)
{
    return Error(QStringLiteral("パスワードを保護する鍵ファイル「%1」を作成できません。\n%2")
                     .arg(QDir::toNativeSeparators(path), reason));
}

// Made once per user. The key is written to a temporary file, which QTemporaryFile creates
// readable and writable by its owner only, and then renamed without replacing, so two runs starting at once agree on
// one key.
QByteArray createKey(const QString &path)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (!QFileInfo::exists(folder)) {
        if (!QDir().mkpath(folder))
            throw keyError(path, QStringLiteral("フォルダを作成できません。"));
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QByteArray key(KeyBytes, Qt::Uninitialized);
    randombytes_buf(key.data(), size_t(key.size()));

    QTemporaryFile temporary(path + QStringLiteral(".XXXXXX"));
    if (!temporary.open()) {
        wipe(key);
        throw keyError(path, temporary.errorString());
    }
    if (temporary.write(key) != KeyBytes || !temporary.flush()) {
        wipe(key);
        throw keyError(path, temporary.errorString());
    }
    if (temporary.rename(path)) {
        temporary.setAutoRemove(false);
        return key;
    }
    wipe(key);
    if (std::optional<QByteArray> existing = readKey(path))
        return *existing;
    throw keyError(path, temporary.errorString());
}

bool sodiumReady() { return sodium_init() >= 0; }

} // namespace

QString PasswordProtector::defaultKeyFile()
{
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (config.isEmpty())
        return {};
    return config + QStringLiteral("/kijun/password.key");
}

QByteArray PasswordProtector::seal(const QByteArray &plain) const
{
    if (!sodiumReady())
        throw Error(QStringLiteral("パスワードを保護する暗号ライブラリを初期化できません。"));
    if (m_keyFile.isEmpty())
        throw Error(QStringLiteral("パスワードを保護する鍵の保存場所がありません。"));
    std::optional<QByteArray> existing = readKey(m_keyFile);
    if (!existing && QFileInfo::exists(m_keyFile)) {
        // Replacing an unreadable key would lock out every password sealed with it.
        throw Error(QStringLiteral("パスワードを保護する鍵ファイル「%1」を読めません。")
                        .arg(QDir::toNativeSeparators(m_keyFile)));
    }
    QByteArray key = existing ? *existing : createKey(m_keyFile);

    QByteArray sealed(NonceBytes + MacBytes + plain.size(), Qt::Uninitialized);
    randombytes_buf(sealed.data(), size_t(NonceBytes));
    crypto_secretbox_easy(bytes(sealed) + NonceBytes, bytes(plain), quint64(plain.size()), bytes(sealed), bytes(key));
    wipe(key);
    return sealed;
}

std::optional<QByteArray> PasswordProtector::open(const QByteArray &sealed) const
{
    if (sealed.size() < NonceBytes + MacBytes || !sodiumReady())
        return std::nullopt;
    std::optional<QByteArray> key = readKey(m_keyFile);
    if (!key)
        return std::nullopt;
    QByteArray plain(sealed.size() - NonceBytes - MacBytes, Qt::Uninitialized);
    const int failed = crypto_secretbox_open_easy(
        bytes(plain), bytes(sealed) + NonceBytes, quint64(sealed.size() - NonceBytes), bytes(sealed), bytes(*key));
    wipe(*key);
    if (failed != 0) {
        wipe(plain);
        return std::nullopt;
    }
    return plain;
}
