#include "PasswordProtector.h"

#include <QtEndian>

namespace {

QByteArray utf16le(const QString &text)
{
    QByteArray bytes(2 * text.size(), Qt::Uninitialized);
    char *p = bytes.data();
    for (QChar c : text) {
        qToLittleEndian(c.unicode(), p);
        p += 2;
    }
    return bytes;
}

std::optional<QString> fromUtf16le(const QByteArray &bytes)
{
    if (bytes.size() % 2 != 0)
        return std::nullopt;
    QString text(bytes.size() / 2, Qt::Uninitialized);
    QChar *out = text.data();
    for (qsizetype i = 0; i < text.size(); ++i)
        out[i] = QChar(qFromLittleEndian<quint16>(bytes.constData() + 2 * i));
    return text;
}

// Overwrites a buffer that held the password before it is released.
void wipe(QByteArray &bytes)
{
    // The volatile pointer keeps the compiler from dropping these writes as useless just before
    // the buffer is released.
    volatile char *p = bytes.data();
    for (qsizetype i = 0; i < bytes.size(); ++i)
        p[i] = 0;
    bytes.clear();
}

// The fewest bytes any sealing here gives: libsodium's nonce (24) and tag (16) with one
// UTF-16 unit; the Data Protection API's blobs are far longer. A clear password of earlier
// files that happens to be Base64 text is shorter than this (its Base64 is 56 characters).
constexpr qsizetype SmallestSealed = 42;

bool isBase64Text(const QString &slot)
{
    // Padded Base64 comes in groups of four, so a slot of 10 characters is ruled out at once. The
    // position of "=" is not checked here; the strict decoding in unprotect rejects misplaced
    // padding.
    if (slot.isEmpty() || slot.size() % 4 != 0)
        return false;
    for (QChar c : slot) {
        const char16_t u = c.unicode();
        const bool ok = (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') || u == u'+'
            || u == u'/' || u == u'=';
        if (!ok)
            return false;
    }
    return true;
}

} // namespace

PasswordProtector::PasswordProtector(QString keyFile)
    : m_keyFile(std::move(keyFile))
{
}

QString PasswordProtector::protect(const QString &password) const
{
    if (password.isEmpty())
        return {};
    QByteArray plain = utf16le(password);
    QByteArray sealed;
    try {
        sealed = seal(plain);
    } catch (...) {
        // Wiped on this path too, as a throwing seal would otherwise leave the clear bytes behind.
        wipe(plain);
        throw;
    }
    wipe(plain);
    return QString::fromLatin1(sealed.toBase64());
}

std::optional<QString> PasswordProtector::reveal(const QString &slot) const
{
    if (slot.isEmpty())
        return QString();
    if (!isBase64Text(slot))
        return slot;
    const auto decoded = QByteArray::fromBase64Encoding(slot.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return slot;
    if (decoded.decoded.size() < SmallestSealed)
        return slot;
    std::optional<QByteArray> plain = open(*decoded);
    if (!plain)
        return std::nullopt;
    std::optional<QString> password = fromUtf16le(*plain);
    wipe(*plain);
    return password;
}
