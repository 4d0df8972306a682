#include "CompactRinexDecoder.h"

#include "crinex/CompactRinexText.h"
#include "crinex/PackedReader.h"
#include "rinex/GzipReader.h"
#include "core/Error.h"

#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>

#include <memory>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace CompactRinexDecoder {

namespace {

using CompactRinexText::Arc;

constexpr qsizetype ChunkSize = 256 * 1024;
// No line of a sound file comes near this (a hundred satellites in one epoch line take 300
// characters); the cap keeps a file without line ends from filling the memory.
constexpr size_t MaxLineLength = 64 * 1024;
// A threshold, not a limit: the buffer is tested after a whole header line or a whole epoch, so it
// may grow past this size before it is written out.
constexpr size_t FlushSize = 256 * 1024;

// The end-of-file mark of DOS text (Ctrl-Z), which some programs still write after the last line.
constexpr char DosEndOfFile = '\x1a';

// Line numbers count from 1 and refer to the inflated text when the input is gzip. Callers pass
// lineNumber() for a line already taken and lineNumber() + 1 for one that could not be read.
[[noreturn]] void failAt(qint64 lineNumber, const QString &what)
{
    throw Error(QStringLiteral("Compact RINEX の %1 行目: %2").arg(lineNumber).arg(what));
}

// Reads the input line by line, unpacking it on the way when it is gzip, compress, bzip2 or
// zip (recognised by its first bytes).
class LineReader
{
public:
    explicit LineReader(QIODevice &device)
        : m_device(device)
    {
        if (Rinex::GzipReader::looksGzipped(&device)) {
            m_gzip = std::make_unique<Rinex::GzipReader>(&device);
        } else if (const PackedReader::Packing packing = PackedReader::sniff(device);
                   packing != PackedReader::Packing::None) {
            m_packed = std::make_unique<PackedReader>(device, packing);
        }
        m_buf.resize(2 * ChunkSize);
    }
    LineReader(const LineReader &) = delete;
    LineReader &operator=(const LineReader &) = delete;

    // The next line without its line end, valid until the next call; false at the end.
    bool next(std::string_view &line)
    {
        for (;;) {
            // The unread text is m_buf from m_start up to m_end, and its first m_scanned bytes are
            // known to hold no line end. The search resumes behind them, so a line that arrives
            // over several reads is not searched again from its start.
            const char *begin = m_buf.data() + m_start;
            const size_t avail = m_end - m_start;
            if (const void *nl = std::memchr(begin + m_scanned, '\n', avail - m_scanned)) {
                size_t length = size_t(static_cast<const char *>(nl) - begin);
                m_start += length + 1;
                m_scanned = 0;
                if (length > 0 && begin[length - 1] == '\r')
                    --length;
                ++m_lineNumber;
                line = std::string_view(begin, length);
                return true;
            }
            m_scanned = avail;
            // Reached only when the buffered text has no line end, so the test stops the buffer
            // from growing without bound. A long line whose end is already buffered is still
            // returned.
            if (avail > MaxLineLength)
                failAt(m_lineNumber + 1,
                    QStringLiteral("行が長すぎます。Compact RINEX のファイルではないか、壊れています。"));
            if (m_eof) {
                // The remainder is handed out as a line first and reported afterwards through
                // lastLineUnterminated(), so callers have to ask for that once next() returns
                // false.
                if (avail == 0)
                    return false;
                // A sound file ends with a line end; text that stops inside a line was cut off.
                m_unterminated = true;
                m_start = m_end;
                m_scanned = 0;
                ++m_lineNumber;
                line = std::string_view(begin, avail);
                return true;
            }
            fill();
        }
    }

    qint64 lineNumber() const { return m_lineNumber; }
    bool lastLineUnterminated() const { return m_unterminated; }

    // Whether nothing but blanks, line ends and Ctrl-Z is left, taking none of it when there is more.
    // Looks at most a long line's worth ahead and lets go of the blanks beyond: a file with
    // more blank text than that before further data is refused, as no sound file has it.
    bool onlyBlanksLeft()
    {
        size_t offset = 0;
        bool letGo = false;
        for (;;) {
            for (; m_start + offset < m_end; ++offset) {
                const char c = m_buf[m_start + offset];
                if (c == '\n' && letGo)
                    ++m_lineNumber;
                else if (c != ' ' && c != '\r' && c != '\n' && c != DosEndOfFile) {
                    if (letGo)
                        failAt(m_lineNumber + 1, QStringLiteral("空白だけの行が長く続いた後にデータがあります。"));
                    return false;
                }
            }
            if (m_eof)
                return true;
            if (offset > MaxLineLength) {
                if (!letGo) {
                    for (size_t i = 0; i < offset; ++i)
                        m_lineNumber += m_buf[m_start + i] == '\n' ? 1 : 0;
                }
                letGo = true;
                m_start += offset;
                m_scanned = 0;
                offset = 0;
            }
            fill();
        }
    }

private:
    void fill()
    {
        if (m_start > 0) {
            std::memmove(m_buf.data(), m_buf.data() + m_start, m_end - m_start);
            m_end -= m_start;
            m_start = 0;
        }
        if (m_buf.size() - m_end < size_t(ChunkSize))
            m_buf.resize(m_end + ChunkSize);
        char *dst = m_buf.data() + m_end;
        // The first reads are small and grow to a chunk: a reader that wants only the start
        // of the text (the join, putting hours in order) does not unpack the whole input.
        const size_t room = std::min(m_buf.size() - m_end, m_fillSize);
        m_fillSize = std::min(2 * m_fillSize, size_t(ChunkSize));
        m_end += m_gzip ? inflateInto(dst, room) : m_packed ? unpackInto(dst, room) : readInto(dst, room);
    }

    size_t readInto(char *dst, size_t room)
    {
        const qint64 n = m_device.read(dst, qint64(room));
        if (n < 0)
            throw Error(QStringLiteral("Compact RINEX のファイルを読めませんでした: %1").arg(m_device.errorString()));
        if (n == 0)
            m_eof = true;
        return size_t(n);
    }

    size_t inflateInto(char *dst, size_t room)
    {
        const qint64 n = m_gzip->read(dst, qint64(room));
        if (n < 0 || m_gzip->failed())
            failAt(m_lineNumber + 1, m_gzip->errorString());
        if (n == 0)
            m_eof = true;
        return size_t(n);
    }

    size_t unpackInto(char *dst, size_t room)
    {
        const qint64 n = m_packed->read(dst, qint64(room));
        if (n < 0)
            failAt(m_lineNumber + 1, m_packed->errorString());
        if (n == 0)
            m_eof = true;
        return size_t(n);
    }

    QIODevice &m_device;
    std::unique_ptr<Rinex::GzipReader> m_gzip;
    std::unique_ptr<PackedReader> m_packed;
    std::vector<char> m_buf;
    size_t m_start = 0;
    size_t m_end = 0;
    size_t m_scanned = 0;
    size_t m_fillSize = 16 * 1024;
    bool m_eof = false;
    bool m_unterminated = false;
    qint64 m_lineNumber = 0;
};

// What one satellite carries from epoch to epoch. There is one arc per observation type, so the
// size of arcs also tells which layout the state belongs to. flags holds two characters per
// observation, at 2 * i and 2 * i + 1, and may be shorter than that; the missing tail is written
// as blanks.
struct Satellite
{
    std::array<char, 3> id {};
    std::vector<Arc> arcs;
    std::string flags;
};

// Whether a line holds nothing but blanks and end-of-file marks.
bool isPadding(std::string_view line)
{
    for (const char c : line) {
        if (c != ' ' && c != DosEndOfFile)
            return false;
    }
    return true;
}

std::string_view trimmedRight(std::string_view s)
{
    while (!s.empty() && s.back() == ' ')
        s.remove_suffix(1);
    return s;
}

// Columns 61-80 of a header line.
std::string_view headerLabel(std::string_view line)
{
    return line.size() > 60 ? trimmedRight(line.substr(60)) : std::string_view();
}

// A fixed-column integer field; false when it holds anything but blanks around digits
// (with an optional minus sign) or is blank.
bool fieldInt(std::string_view line, size_t pos, size_t width, int &value)
{
    if (pos + width > line.size())
        return false;
    std::string_view s = line.substr(pos, width);
    while (!s.empty() && s.front() == ' ')
        s.remove_prefix(1);
    s = trimmedRight(s);
    bool negative = false;
    if (!s.empty() && s.front() == '-') {
        negative = true;
        s.remove_prefix(1);
    }
    // Nine digits give at most 999999999, which fits an int, so the sum below cannot overflow. A
    // lone minus sign is refused here too, as nothing is left after it.
    if (s.empty() || s.size() > 9)
        return false;
    int v = 0;
    for (char c : s) {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + (c - '0');
    }
    value = negative ? -v : v;
    return true;
}

// A fixed-column field of an epoch line: digits aligned to the right, blanks before them.
bool digitsField(std::string_view line, size_t pos, size_t width, int &value)
{
    if (pos + width > line.size())
        return false;
    size_t i = pos;
    while (i < pos + width && line[i] == ' ')
        ++i;
    if (i == pos + width)
        return false;
    int v = 0;
    for (; i < pos + width; ++i) {
        const char c = line[i];
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + (c - '0');
    }
    value = v;
    return true;
}

class Decoder
{
public:
    // Without output the decoder is read from (read()), an epoch at a time.
    Decoder(QIODevice &input, QIODevice *output)
        : m_in(input)
        , m_out(output)
    {
        m_sysTypes.fill(-1);
        // Room for a flush's worth and the epoch that crosses it: the text is built in place,
        // never copied to a larger buffer.
        m_buffer.reserve(FlushSize + 64 * 1024);
    }

    Summary run()
    {
        readHeaderStart();
        while (!readHeaderLine()) {
            if (m_buffer.size() >= FlushSize)
                flush();
        }
        while (readRecord()) { }
        flush();
        return m_summary;
    }

    // Copies up to `room` bytes of the decoded text to data, decoding as far as that takes
    // (a line of the header or an epoch at a time); 0 at the end. No more is decoded than
    // asked for, so that a reader that wants only the start of the text pays only for that.
    size_t read(char *data, size_t room)
    {
        if (!m_started) {
            readHeaderStart();
            m_started = true;
        }
        if (m_taken == m_buffer.size()) {
            m_buffer.clear();
            m_taken = 0;
            while (m_buffer.size() < room && !m_ended) {
                if (m_inHeader)
                    m_inHeader = !readHeaderLine();
                else
                    m_ended = !readRecord();
            }
        }
        const size_t n = std::min(room, m_buffer.size() - m_taken);
        std::memcpy(data, m_buffer.data() + m_taken, n);
        m_taken += n;
        return n;
    }

private:
    // The next epoch or event record; false at the end of the data.
    bool readRecord()
    {
        std::string_view line;
        if (!m_in.next(line)) {
            if (m_in.lastLineUnterminated())
                failAt(m_in.lineNumber(), unterminatedText());
            return false;
        }
        // A transfer tool may pad a whole file with blank lines, and a DOS program ends its
        // text with Ctrl-Z; either ends the file as its end would.
        if (isPadding(line)) {
            if (m_in.onlyBlanksLeft())
                return false;
            if (line.find(DosEndOfFile) != std::string_view::npos)
                failAt(m_in.lineNumber(), QStringLiteral("ファイルの終わりの印（Ctrl-Z）の後にまだデータがあります。"));
        }
        readEpoch(line);
        return true;
    }

    static QString unterminatedText()
    {
        return QStringLiteral("最後の行が改行で終わっていません。ファイルが途中で切れている可能性があります。");
    }

    // For places where the format requires another line: the end of the input is an error here,
    // whereas run() accepts it between epochs. The argument names the awaited line in the message.
    std::string_view nextLine(const char *expected)
    {
        std::string_view line;
        if (!m_in.next(line)) {
            if (m_in.lastLineUnterminated())
                failAt(m_in.lineNumber(), unterminatedText());
            failAt(m_in.lineNumber() + 1,
                QStringLiteral("ファイルが途中で切れています（%1 があるはずの所で終わっています）。")
                    .arg(QString::fromUtf8(expected)));
        }
        return line;
    }

    // The two lines of the compact format's own.
    void readHeaderStart()
    {
        std::string_view line = nextLine("CRINEX VERS / TYPE");
        const std::string_view version = trimmedRight(line.substr(0, std::min<size_t>(line.size(), 20)));
        if (headerLabel(line) != "CRINEX VERS   / TYPE")
            failAt(1,
                QStringLiteral("Compact RINEX のファイルではありません（1 行目に CRINEX VERS / TYPE がありません）。"));
        if (version == "1.0") {
            m_compactMajor = 1;
        } else if (version == "3.0" || version == "3.1") {
            m_compactMajor = 3;
            m_picoseconds = version == "3.1";
        } else {
            failAt(1,
                QStringLiteral("Compact RINEX のバージョン %1 には対応していません（1.0、3.0、3.1 に対応しています）。")
                    .arg(QString::fromLatin1(version.data(), qsizetype(version.size()))));
        }
        m_compactVersion = QString::fromLatin1(version.data(), qsizetype(version.size()));
        line = nextLine("CRINEX PROG / DATE");
        if (headerLabel(line) != "CRINEX PROG / DATE")
            failAt(2, QStringLiteral("2 行目に CRINEX PROG / DATE がありません。"));
    }

    // One line of the RINEX header; true once it was END OF HEADER.
    bool readHeaderLine()
    {
        const std::string_view line = nextLine("END OF HEADER");
        append(line);
        const std::string_view label = headerLabel(line);
        if (label == "END OF HEADER") {
            if (!m_sawVersion)
                failAt(m_in.lineNumber(), QStringLiteral("ヘッダーに RINEX VERSION / TYPE がありません。"));
            if (!haveTypes())
                failAt(m_in.lineNumber(), QStringLiteral("ヘッダーに観測種別（TYPES OF OBSERV）がありません。"));
            return true;
        }
        if (label == "RINEX VERSION / TYPE") {
            readVersion(line);
            m_sawVersion = true;
        } else {
            readTypes(line, label);
        }
        return false;
    }

    void readVersion(std::string_view line)
    {
        const QString text = QString::fromLatin1(line.data(), qsizetype(std::min<size_t>(line.size(), 9))).trimmed();
        bool ok = false;
        const double version = text.toDouble(&ok);
        if (!ok || version < 1 || version >= 5)
            failAt(m_in.lineNumber(), QStringLiteral("RINEX のバージョンが読めません。"));
        m_rinexMajor = int(version);
        m_summary.rinexVersion = text;
        if (line.size() <= 20 || line[20] != 'O')
            failAt(m_in.lineNumber(), QStringLiteral("観測データ（O）の RINEX ではありません。"));
        if ((m_compactMajor == 1) != (m_rinexMajor == 2))
            failAt(m_in.lineNumber(),
                QStringLiteral("Compact RINEX %1 の中に RINEX %2 は入りません。").arg(m_compactVersion, text));
    }

    // Observation types of the main header or of a header record in an event: returns
    // whether they changed.
    bool readTypes(std::string_view line, std::string_view label)
    {
        // Only the number of types matters for splitting a data line, so only that is stored and
        // compared. A record naming other types in the same number returns false and leaves the
        // arcs running. A line such as "G    8" sets the count for G to 8. readHeader() ignores
        // the result; passEvent() acts on it.
        int count = 0;
        if (label == "# / TYPES OF OBSERV" && m_compactMajor == 1) {
            if (trimmedRight(line.substr(0, 6)).empty())
                return false; // continuation line
            if (!fieldInt(line, 0, 6, count) || count < 1 || count > 999)
                failAt(m_in.lineNumber(), QStringLiteral("観測種別の数が読めません。"));
            const bool changed = count != m_types;
            m_types = count;
            return changed;
        }
        if (label == "SYS / # / OBS TYPES" && m_compactMajor == 3) {
            const char system = line.empty() ? ' ' : line[0];
            if (system == ' ')
                return false; // continuation line
            if (!fieldInt(line, 1, 5, count) || count < 1 || count > 999 || uchar(system) >= m_sysTypes.size())
                failAt(m_in.lineNumber(), QStringLiteral("観測種別の数が読めません。"));
            const bool changed = count != m_sysTypes[uchar(system)];
            m_sysTypes[uchar(system)] = count;
            return changed;
        }
        return false;
    }

    bool haveTypes() const
    {
        if (m_compactMajor == 1)
            return m_types > 0;
        for (int n : m_sysTypes) {
            if (n > 0)
                return true;
        }
        return false;
    }

    void readEpoch(std::string_view line)
    {
        const qint64 epochLine = m_in.lineNumber();
        const bool initial = !line.empty() && line[0] == (m_compactMajor == 1 ? '&' : '>');
        std::string epoch;
        if (initial) {
            epoch.assign(line);
            if (m_compactMajor == 1)
                epoch[0] = ' ';
        } else {
            if (!m_haveEpoch)
                failAt(epochLine, QStringLiteral("最初のエポックが初期化されていません（エポック行ではありません）。"));
            epoch = m_epoch;
            CompactRinexText::applyTextDiff(epoch, line);
        }

        const bool v2 = m_compactMajor == 1;
        const size_t flagColumn = v2 ? 28 : 31;
        int flag = -1;
        int count = 0;
        if (!digitsField(epoch, flagColumn, 1, flag) || flag > 6 || !digitsField(epoch, flagColumn + 1, 3, count)
            || (!v2 && epoch[0] != '>'))
            failAt(epochLine, QStringLiteral("エポック行が壊れています。"));
        checkBlankColumns(epoch, epochLine);

        const bool event = flag >= 2 && flag <= 5;
        // An event may leave its epoch blank; an epoch that is there must be one.
        const size_t timeEnd = v2 ? 26 : 29;
        if (!event || !trimmedRight(std::string_view(epoch).substr(1, timeEnd - 1)).empty())
            checkEpochTime(epoch, epochLine);
        if (event) {
            passEvent(epoch, count);
            return;
        }
        if (initial) {
            // The compressor starts afresh here so that the file can be read from this epoch
            // on: no arc or flag of an earlier epoch carries over.
            m_previous.clear();
            m_clock = Arc();
        }
        m_epoch = std::move(epoch);
        m_haveEpoch = true;

        const size_t satColumn = v2 ? 32 : 41;
        // The count must match the list both ways: a shorter count would silently drop the
        // satellites beyond it along with their data lines' meaning.
        if (m_epoch.size() < satColumn + 3 * size_t(count)
            || !trimmedRight(std::string_view(m_epoch).substr(satColumn + 3 * size_t(count))).empty())
            failAt(epochLine, QStringLiteral("エポック行の衛星の数（%1）と並んだ衛星が合いません。").arg(count));
        for (int k = 0; k < count; ++k) {
            const char *id = m_epoch.data() + satColumn + 3 * size_t(k);
            // A system letter (blank for GPS in RINEX 2) and a number of two digits.
            const bool system = (id[0] >= 'A' && id[0] <= 'Z') || (v2 && id[0] == ' ');
            const bool number = (id[1] == ' ' || (id[1] >= '0' && id[1] <= '9')) && id[2] >= '0' && id[2] <= '9';
            if (!system || !number)
                failAt(epochLine,
                    QStringLiteral("エポック行の %1 番目の衛星「%2」は衛星の番号ではありません。")
                        .arg(k + 1)
                        .arg(QString::fromLatin1(id, 3)));
        }

        std::string_view clockLine = trimmedRight(nextLine("受信機時計のオフセットの行"));
        if (m_picoseconds)
            clockLine = takePicoseconds(clockLine);
        bool haveClock = false;
        qint64 clock = 0;
        if (clockLine.empty()) {
            m_clock = Arc();
        } else {
            haveClock = true;
            if (!m_clock.take(clockLine, clock))
                failAt(m_in.lineNumber(), CompactRinexText::lastError());
        }
        writeEpochLine(count, satColumn, haveClock, clock);

        m_current.clear();
        for (int k = 0; k < count; ++k) {
            const char *id = m_epoch.data() + satColumn + 3 * size_t(k);
            Satellite &sat = takeSatellite(id, epochLine);
            readSatellite(sat, nextLine("衛星の観測データ"));
        }
        m_previous.swap(m_current);
        ++m_summary.epochs;
        if (m_buffer.size() >= FlushSize)
            flush();
    }

    // The columns of an epoch line that separate its fields, or are reserved, hold blanks:
    // anything there is damage, such as a data line taken for the difference of an epoch line.
    void checkBlankColumns(const std::string &epoch, qint64 epochLine)
    {
        static constexpr std::array<size_t, 7> v2Blanks { 0, 3, 6, 9, 12, 26, 27 };
        static constexpr std::array<size_t, 13> v3Blanks { 1, 6, 9, 12, 15, 29, 30, 35, 36, 37, 38, 39, 40 };
        const auto check = [&](const auto &columns) {
            for (const size_t column : columns) {
                if (column < epoch.size() && epoch[column] != ' ')
                    failAt(epochLine,
                        QStringLiteral("エポック行の %1 桁目は空白のはずですが「%2」があります。")
                            .arg(column + 1)
                            .arg(QString::fromLatin1(&epoch[column], 1)));
            }
        };
        if (m_compactMajor == 1)
            check(v2Blanks);
        else
            check(v3Blanks);
    }

    // Compact RINEX 3.1 follows the clock with a blank and the text difference of the epoch's
    // picoseconds (the five digits RINEX 4.02 may add to the second) against the epoch
    // before; an unchanged text leaves the difference out. Returns the clock's part.
    std::string_view takePicoseconds(std::string_view clockLine)
    {
        const size_t blank = clockLine.find(' ');
        if (blank == std::string_view::npos)
            return clockLine;
        const std::string_view diff = clockLine.substr(blank + 1);
        CompactRinexText::applyTextDiff(m_picoText, diff);
        if (diff.size() > 5 || m_picoText.size() != 5
            || !std::all_of(m_picoText.begin(), m_picoText.end(), [](char c) { return c >= '0' && c <= '9'; }))
            failAt(m_in.lineNumber(), QStringLiteral("エポックのピコ秒（5 桁の数字）が読めません。"));
        return clockLine.substr(0, blank);
    }

    void checkEpochTime(const std::string &epoch, qint64 epochLine)
    {
        const bool v2 = m_compactMajor == 1;
        const size_t base = v2 ? 0 : 3; // RINEX 3 has "> " and a four-digit year
        int year = 0, month = 0, day = 0, hour = 0, minute = 0;
        const bool ok = digitsField(epoch, v2 ? 1 : 2, v2 ? 2 : 4, year) && digitsField(epoch, base + 4, 2, month)
            && digitsField(epoch, base + 7, 2, day) && digitsField(epoch, base + 10, 2, hour)
            && digitsField(epoch, base + 13, 2, minute);
        if (!ok || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59)
            failAt(epochLine, QStringLiteral("エポックの日時が読めません。"));
        // F11.7: blanks, at least one digit, the point and seven digits.
        const size_t sec = base + 15;
        int whole = 0;
        if (epoch.size() < sec + 11 || !digitsField(epoch, sec, 3, whole) || epoch[sec + 3] != '.'
            || !std::all_of(epoch.begin() + qsizetype(sec + 4), epoch.begin() + qsizetype(sec + 11),
                [](char c) { return c >= '0' && c <= '9'; }))
            failAt(epochLine, QStringLiteral("エポックの秒が読めません。"));
    }

    // An event record: its epoch line and the special records that follow it pass through
    // as they are. Arcs are left alone, since the compressor carries them over an event.
    void passEvent(const std::string &epoch, int count)
    {
        append(trimmedRight(epoch));
        for (int i = 0; i < count; ++i) {
            const std::string_view line = nextLine("イベントの特別な記録");
            append(line);
            // New observation types change the layout of every record that follows.
            if (readTypes(line, headerLabel(line)))
                m_previous.clear();
        }
        ++m_summary.events;
    }

    // Moves the satellite's state into m_current, or starts it empty when it was not in the last
    // epoch or its number of types has changed. The returned reference holds only until the next
    // call, since m_current may reallocate.
    Satellite &takeSatellite(const char *id, qint64 epochLine)
    {
        int types = m_types;
        if (m_compactMajor == 3) {
            const uchar system = uchar(id[0]);
            types = system < m_sysTypes.size() ? m_sysTypes[system] : -1;
            if (types <= 0)
                failAt(epochLine,
                    QStringLiteral("衛星 %1 の衛星系の観測種別がヘッダーにありません。")
                        .arg(QString::fromLatin1(id, 3)));
        }
        for (const Satellite &s : m_current) {
            if (s.id[0] == id[0] && s.id[1] == id[1] && s.id[2] == id[2])
                failAt(epochLine,
                    QStringLiteral("エポック行に衛星 %1 が二度並んでいます。").arg(QString::fromLatin1(id, 3)));
        }
        Satellite *found = nullptr;
        for (Satellite &s : m_previous) {
            if (s.id[0] == id[0] && s.id[1] == id[1] && s.id[2] == id[2] && int(s.arcs.size()) == types) {
                found = &s;
                break;
            }
        }
        Satellite &sat = m_current.emplace_back();
        if (found) {
            sat = std::move(*found);
            // Blanking the id keeps the moved-from entry from being matched again.
            found->id = { '\0', '\0', '\0' };
        } else {
            std::memcpy(sat.id.data(), id, 3);
            sat.arcs.assign(size_t(types), Arc());
        }
        return sat;
    }

    void readSatellite(Satellite &sat, std::string_view line)
    {
        const size_t types = sat.arcs.size();
        m_values.resize(types);
        m_present.assign(types, 0);
        size_t pos = 0;
        for (size_t i = 0; i < types; ++i) {
            std::string_view field;
            if (pos < line.size()) {
                // Fields are short: a loop beats a call to memchr for each.
                size_t end = pos;
                while (end < line.size() && line[end] != ' ')
                    ++end;
                field = line.substr(pos, end - pos);
                pos = end + 1;
            } else {
                pos = line.size() + 1;
            }
            Arc &arc = sat.arcs[i];
            if (field.empty()) {
                arc = Arc();
                continue;
            }
            if (!arc.take(field, m_values[i]))
                failAt(m_in.lineNumber(),
                    QStringLiteral("衛星 %1 の %2 番目の観測値: %3")
                        .arg(QString::fromLatin1(sat.id.data(), 3))
                        .arg(i + 1)
                        .arg(CompactRinexText::lastError()));
            m_present[i] = 1;
        }
        if (pos < line.size()) {
            const std::string_view flags = line.substr(pos);
            if (flags.size() > 2 * types)
                failAt(m_in.lineNumber(),
                    QStringLiteral("衛星 %1 のフラグが長すぎます。").arg(QString::fromLatin1(sat.id.data(), 3)));
            // LLI and SSI are one digit each, or blank.
            for (const char c : flags) {
                if (c != ' ' && c != '&' && (c < '0' || c > '9'))
                    failAt(m_in.lineNumber(),
                        QStringLiteral("衛星 %1 のフラグに数字でない文字「%2」があります。")
                            .arg(QString::fromLatin1(sat.id.data(), 3), QString::fromLatin1(&c, 1)));
            }
            CompactRinexText::applyTextDiff(sat.flags, flags);
        }
        // Compact RINEX 1.0 takes a missing observation to have no flags, and none carry over
        // to its next value. Version 3 differences the flags of every observation, blank or
        // not, so that a blank one keeps its flags and passes them on.
        if (m_compactMajor == 1) {
            for (size_t i = 0; i < types && 2 * i < sat.flags.size(); ++i) {
                if (!m_present[i]) {
                    sat.flags[2 * i] = ' ';
                    if (2 * i + 1 < sat.flags.size())
                        sat.flags[2 * i + 1] = ' ';
                }
            }
        }
        writeSatellite(sat);
    }

    void writeEpochLine(int count, size_t satColumn, bool haveClock, qint64 clock)
    {
        const std::string_view epoch = m_epoch;
        if (m_compactMajor == 1) {
            const int first = std::min(count, 12);
            m_buffer.append(epoch.substr(0, satColumn + 3 * size_t(first)));
            if (haveClock) {
                m_buffer.append(36 - 3 * size_t(first), ' ');
                appendNumber(clock, 9, 12);
            }
            m_buffer.push_back('\n');
            for (int k = 12; k < count; k += 12) {
                m_buffer.append(32, ' ');
                m_buffer.append(epoch.substr(satColumn + 3 * size_t(k), 3 * size_t(std::min(12, count - k))));
                m_buffer.push_back('\n');
            }
        } else {
            const std::string_view head = trimmedRight(epoch.substr(0, 35));
            m_buffer.append(head);
            const bool picoseconds = !m_picoText.empty();
            if (haveClock || picoseconds) {
                m_buffer.append(41 - std::min<size_t>(41, head.size()), ' ');
                if (haveClock)
                    appendNumber(clock, 12, 15);
                else
                    m_buffer.append(15, ' ');
            }
            if (picoseconds) {
                m_buffer.push_back(' ');
                m_buffer.append(m_picoText);
            }
            m_buffer.push_back('\n');
        }
    }

    void writeSatellite(const Satellite &sat)
    {
        // The line is made in a buffer of its own and appended at once: a character at a
        // time into m_buffer costs more than making the values. Each observation is a
        // right-aligned F14.3 and its two flags; a value too wide for its field is refused
        // before it is used, and the room ahead of `begin` takes what formatFixed writes
        // past the field's start on the way.
        constexpr size_t Room = 32;
        const size_t types = sat.arcs.size();
        m_line.resize(Room + 3 + types * 17 + 1);
        char *const begin = m_line.data() + Room;
        char *p = begin;
        char *lineStart = p;
        const auto trim = [&] {
            while (p > lineStart && p[-1] == ' ')
                --p;
        };
        if (m_compactMajor == 3) {
            std::memcpy(p, sat.id.data(), 3);
            p += 3;
        }
        const size_t flagCount = sat.flags.size();
        for (size_t i = 0; i < types; ++i) {
            if (m_compactMajor == 1 && i > 0 && i % 5 == 0) {
                trim();
                *p++ = '\n';
                lineStart = p;
            }
            std::memset(p, ' ', 14);
            if (m_present[i]) {
                const int length = CompactRinexText::formatFixed(m_values[i], 3, p + 14);
                if (length > 14)
                    failTooWide(p + 14, length, 14);
            }
            p += 14;
            *p++ = 2 * i < flagCount ? sat.flags[2 * i] : ' ';
            *p++ = 2 * i + 1 < flagCount ? sat.flags[2 * i + 1] : ' ';
        }
        trim();
        *p++ = '\n';
        m_buffer.append(begin, size_t(p - begin));
    }

    void appendNumber(qint64 value, int decimals, int width)
    {
        char text[32];
        char *const end = text + sizeof text;
        const int length = CompactRinexText::formatFixed(value, decimals, end);
        if (length > width)
            failTooWide(end, length, width);
        m_buffer.append(size_t(width - length), ' ');
        m_buffer.append(end - length, size_t(length));
    }

    // A value whose text (length characters ending before end) does not fit its field.
    [[noreturn]] void failTooWide(const char *end, int length, int width) const
    {
        failAt(m_in.lineNumber(),
            QStringLiteral("値 %1 が RINEX の欄（%2 桁）に収まりません。")
                .arg(QString::fromLatin1(end - length, length))
                .arg(width));
    }

    void append(std::string_view line)
    {
        m_buffer.append(line);
        m_buffer.push_back('\n');
    }

    void flush()
    {
        if (!m_out)
            return; // read from: read() hands the text out
        const char *data = m_buffer.data();
        qint64 left = qint64(m_buffer.size());
        while (left > 0) {
            const qint64 written = m_out->write(data, left);
            if (written <= 0)
                throw Error(QStringLiteral("RINEX ファイルに書き込めませんでした: %1").arg(m_out->errorString()));
            data += written;
            left -= written;
        }
        m_buffer.clear();
    }

    LineReader m_in;
    QIODevice *m_out;
    Summary m_summary;
    bool m_sawVersion = false;
    // Read from: where the decoding has got to, and how much of m_buffer was handed out.
    bool m_started = false;
    bool m_inHeader = true;
    bool m_ended = false;
    size_t m_taken = 0;
    int m_compactMajor = 0;
    QString m_compactVersion;
    bool m_picoseconds = false; // Compact RINEX 3.1
    // The picoseconds of the epoch before: once given, kept for every later epoch, as the
    // format has no way to take them away.
    std::string m_picoText;
    int m_rinexMajor = 0;
    int m_types = 0;
    std::array<int, 128> m_sysTypes {};
    std::string m_epoch;
    bool m_haveEpoch = false;
    Arc m_clock;
    std::vector<Satellite> m_previous;
    std::vector<Satellite> m_current;
    std::vector<qint64> m_values;
    std::string m_line; // a satellite's line being written, used again for the next
    std::vector<char> m_present;
    std::string m_buffer;
};

} // namespace

Summary decode(QIODevice &input, QIODevice &output)
{
    Decoder decoder(input, &output);
    return decoder.run();
}

struct Reader::State
{
    explicit State(QIODevice &input)
        : decoder(input, nullptr)
    {
    }
    Decoder decoder;
};

Reader::Reader(QIODevice *input)
    : m_state(std::make_unique<State>(*input))
{
    open(QIODevice::ReadOnly);
}

Reader::~Reader() = default;

qint64 Reader::readData(char *data, qint64 maxSize)
{
    if (m_failed)
        return -1;
    try {
        const size_t n = m_state->decoder.read(data, size_t(maxSize));
        m_finished = n == 0;
        return qint64(n);
    } catch (const Error &error) {
        m_failed = true;
        m_error = error.text();
        setErrorString(m_error);
        return -1;
    }
}

Summary decodeFile(const QString &inputPath, const QString &outputPath)
{
    QFile input(inputPath);
    if (!input.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("ファイル %1 を開けませんでした: %2").arg(inputPath, input.errorString()));
    QSaveFile output(outputPath);
    // With the fallback, Qt could write straight into the target when no temporary file can be
    // created, and a failure would then destroy the existing file.
    output.setDirectWriteFallback(false);
    if (!output.open(QIODevice::WriteOnly))
        throw Error(QStringLiteral("ファイル %1 を作れませんでした: %2").arg(outputPath, output.errorString()));
    Summary summary;
    try {
        summary = decode(input, output);
    } catch (const Error &error) {
        // After this the target keeps its old content. The error is thrown again with the input
        // path in front, since decode() knows only devices and line numbers.
        output.cancelWriting();
        throw Error(QStringLiteral("%1 を展開できませんでした。%2").arg(inputPath, error.text()));
    }
    if (!output.commit())
        throw Error(QStringLiteral("ファイル %1 を保存できませんでした: %2").arg(outputPath, output.errorString()));
    return summary;
}

QString decodedName(const QString &compactName)
{
    static const QRegularExpression pattern(
        QStringLiteral("^(.*\\.)(?:(c)(r)(x)|([0-9][0-9])(d))(\\.(?:gz|z|bz2|zip))?$"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = pattern.match(compactName);
    if (!m.hasMatch() || m.captured(1).size() <= 1)
        return {};
    const auto keepCase = [](QChar like, char letter) {
        const QChar c = QLatin1Char(letter);
        return like.isUpper() ? c.toUpper() : c;
    };
    if (!m.captured(2).isEmpty()) {
        return m.captured(1) + keepCase(m.captured(2).at(0), 'r') + keepCase(m.captured(3).at(0), 'n')
            + keepCase(m.captured(4).at(0), 'x');
    }
    return m.captured(1) + m.captured(5) + keepCase(m.captured(6).at(0), 'o');
}

} // namespace CompactRinexDecoder
