#pragma once

#include <QByteArray>
#include <QString>
#include <QtEndian>

#include <cstddef>
#include <cstdint>

namespace Fuzz {

// The input as bytes, without a copy.
inline QByteArray bytesOf(const uint8_t *data, size_t size)
{
    return QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
}

// The input as text. The first byte chooses the reading: odd gives the rest as UTF-16LE
// (every code unit reachable, lone surrogates included), even gives it as UTF-8 (so that
// dictionary words and text seeds stay readable).
inline QString textOf(const uint8_t *data, size_t size)
{
    if (size == 0)
        return {};
    const char *rest = reinterpret_cast<const char *>(data + 1);
    const qsizetype restSize = qsizetype(size - 1);
    if ((data[0] & 1) == 0)
        return QString::fromUtf8(rest, restSize);
    QString text(restSize / 2, Qt::Uninitialized);
    qFromLittleEndian<char16_t>(rest, text.size(), text.data());
    return text;
}

} // namespace Fuzz
