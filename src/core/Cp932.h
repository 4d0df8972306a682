#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringView>

// Code page 932, Shift_JIS as Windows writes it: the encoding of the station-list page and
// the measure of every catalogue column width, which were made on Japanese Windows systems.
namespace Cp932 {

// The bytes as Windows decodes them (〜 as U+FF5E, the NEC and IBM extensions, the single
// bytes 0x80, 0xA0, 0xFD-0xFF as U+0080, U+F8F0-U+F8F3).
QString decode(QByteArrayView bytes);

// Length of the text in bytes of the code page: ASCII and half-width katakana one byte,
// other characters two; a character outside the BMP, which the code page cannot hold,
// becomes one "?".
int byteLength(QStringView text);

// Width in pixels a catalogue cell of this text needs: bytes × half-em width + 7.
int cellWidth(QStringView text, int halfEm);

} // namespace Cp932
