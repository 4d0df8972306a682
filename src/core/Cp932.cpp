#include "Cp932.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <QVarLengthArray>

#include <cstring>

#ifdef Q_OS_WIN
#include <qt_windows.h>
#endif

namespace Cp932 {

namespace {

#ifndef Q_OS_WIN
// ICU's name for code page 932 as Windows has it (0x8160 is U+FF5E, not U+301C).
const char Cp932[] = "windows-31j";

bool isLeadByte(uchar b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

bool isTrailByte(uchar b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC); }

// Single bytes that Windows' code page 932 maps but ICU's table leaves unmapped.
char16_t windowsOnlySingleByte(uchar b)
{
    switch (b) {
    case 0x80:
        return 0x0080;
    case 0xA0:
        return 0xF8F0;
    case 0xFD:
        return 0xF8F1;
    case 0xFE:
        return 0xF8F2;
    case 0xFF:
        return 0xF8F3;
    default:
        return 0;
    }
}

// The characters above that ICU cannot encode back: Windows writes each as one byte.
bool isWindowsOnlySingleByteChar(char16_t c) { return c == 0x0080 || (c >= 0xF8F0 && c <= 0xF8F3); }
#endif

#ifdef Q_OS_WIN
// Windows itself is the measure of code page 932: its own conversion is used there. The
// calls take int sizes; LF is never part of a two-byte character, so longer input is cut
// after one.
QString decodeWithWindows(QByteArrayView bytes)
{
    constexpr qsizetype MaxPiece = 1 << 30;
    QString text;
    while (!bytes.isEmpty()) {
        qsizetype piece = qMin(bytes.size(), MaxPiece);
        if (piece < bytes.size()) {
            qsizetype lineEnd = piece;
            while (lineEnd > 0 && bytes[lineEnd - 1] != '\n')
                --lineEnd;
            if (lineEnd > 0)
                piece = lineEnd;
        }
        const int need = MultiByteToWideChar(932, 0, bytes.data(), int(piece), nullptr, 0);
        const qsizetype at = text.size();
        text.resize(at + need);
        MultiByteToWideChar(932, 0, bytes.data(), int(piece), reinterpret_cast<wchar_t *>(text.data() + at), need);
        bytes = bytes.sliced(piece);
    }
    return text;
}
#endif

} // namespace

QString decode(QByteArrayView bytes)
{
#ifdef Q_OS_WIN
    return decodeWithWindows(bytes);
#else
    QStringDecoder decoder(Cp932, QStringConverter::Flag::Stateless);
    const auto holds = [bytes](char c) { return std::memchr(bytes.data(), c, size_t(bytes.size())) != nullptr; };
    if (bytes.isEmpty() || !(holds('\x80') || holds('\xA0') || holds('\xFD') || holds('\xFE') || holds('\xFF')))
        return decoder.decode(bytes);

    QString text(decoder.requiredSpace(bytes.size()), Qt::Uninitialized);
    QChar *out = text.data();
    // The page goes to ICU in pieces cut at the few bytes its table lacks; every cut lies
    // on a character boundary, so the pieces decode as the whole would.
    qsizetype pieceStart = 0;
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n;) {
        const auto b = uchar(bytes[i]);
        if (isLeadByte(b) && i + 1 < n && isTrailByte(uchar(bytes[i + 1]))) {
            i += 2;
            continue;
        }
        if (const char16_t w = windowsOnlySingleByte(b)) {
            out = decoder.appendToBuffer(out, bytes.sliced(pieceStart, i - pieceStart));
            *out++ = QChar(w);
            pieceStart = i + 1;
        }
        ++i;
    }
    out = decoder.appendToBuffer(out, bytes.sliced(pieceStart));
    text.truncate(out - text.constData());
    return text;
#endif
}

int byteLength(QStringView text)
{
    bool ascii = true;
    for (QChar c : text) {
        if (c.unicode() >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (ascii)
        return int(text.size());
#ifdef Q_OS_WIN
    // A well-formed surrogate pair is one character the code page cannot hold, one "?". The
    // pairs are counted here and only the text between them is left to Windows: how the
    // conversion writes a pair is not the same everywhere (Wine writes a "?" for each half).
    const auto *units = reinterpret_cast<const wchar_t *>(text.utf16());
    int length = 0;
    qsizetype from = 0;
    const auto measure = [&](qsizetype to) {
        if (to > from)
            length += WideCharToMultiByte(932, 0, units + from, int(to - from), nullptr, 0, nullptr, nullptr);
    };
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text.at(i).isHighSurrogate() && text.at(i + 1).isLowSurrogate()) {
            measure(i);
            ++length;
            from = i + 2;
            ++i;
        }
    }
    measure(text.size());
    return length;
#else

    thread_local QStringEncoder encoder(Cp932, QStringConverter::Flag::Stateless);
    QVarLengthArray<char, 512> buffer(encoder.requiredSpace(text.size()));
    const char *end = encoder.appendToBuffer(buffer.data(), text);
    qsizetype length = end - buffer.data();
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (isWindowsOnlySingleByteChar(c)) {
            --length; // ICU wrote a two-byte substitute where Windows writes one byte
        } else if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            --length; // Windows writes one "?" for the pair, ICU a two-byte substitute
            ++i;
        }
    }
    return int(length);
#endif
}

int cellWidth(QStringView text, int halfEm) { return byteLength(text) * halfEm + 7; }

} // namespace Cp932
