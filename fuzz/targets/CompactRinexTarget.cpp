// Compact RINEX decoding: any bytes are either decoded or refused with an error, never a
// crash or a loop; what is decoded is well-formed RINEX; plain and gzip'd input give the
// same answer; and a decodable file cut anywhere is refused or gives the beginning of what
// the whole file gives.
#include "FuzzInput.h"
#include "../../tests/support/GzipMember.h"
#include "FuzzTargets.h"

#include "crinex/CompactRinexDecoder.h"
#include "crinex/PackedReader.h"
#include "core/Error.h"

#include <QBuffer>

#include <array>
#include <optional>
#include <string_view>

namespace {

// Checks the RINEX observation text the decoder wrote, by the layout of RINEX 2, 3 and 4
// and without the decoder's code: epoch lines parse, their satellite counts match the
// satellites listed (RINEX 2) or the data lines that follow (RINEX 3, 4), and every
// observation is an F14.3 value or blank with a digit or blank for LLI and SSI.
class RinexShape
{
public:
    explicit RinexShape(const QByteArray &text)
        : m_lines(text.split('\n'))
    {
        FUZZ_CHECK(text.isEmpty() || text.endsWith('\n'));
        if (!m_lines.isEmpty())
            m_lines.removeLast();
    }

    void check()
    {
        readHeader();
        while (m_next < m_lines.size())
            m_v2 ? epochV2() : epochV3();
    }

private:
    static std::string_view label(std::string_view line)
    {
        if (line.size() <= 60)
            return {};
        std::string_view l = line.substr(60);
        while (!l.empty() && l.back() == ' ')
            l.remove_suffix(1);
        return l;
    }
    static bool blank(std::string_view s) { return s.find_first_not_of(' ') == std::string_view::npos; }
    static bool digit(char c) { return c >= '0' && c <= '9'; }

    // Blanks, then at least one digit, up to the field's end.
    static bool digits(std::string_view line, size_t pos, size_t width, int *value = nullptr)
    {
        if (pos + width > line.size())
            return false;
        const std::string_view s = line.substr(pos, width);
        const size_t first = s.find_first_not_of(' ');
        if (first == std::string_view::npos)
            return false;
        int v = 0;
        for (const char c : s.substr(first)) {
            if (!digit(c))
                return false;
            v = v * 10 + (c - '0');
        }
        if (value)
            *value = v;
        return true;
    }

    // Fixed notation right-aligned in the field, with `decimals` digits after the point.
    static bool fixed(std::string_view field, size_t decimals)
    {
        const size_t first = field.find_first_not_of(' ');
        if (first == std::string_view::npos)
            return false;
        std::string_view s = field.substr(first);
        if (s.front() == '-')
            s.remove_prefix(1);
        const size_t point = s.find('.');
        if (point == std::string_view::npos || s.size() - point - 1 != decimals)
            return false;
        for (size_t i = 0; i < s.size(); ++i) {
            if (i != point && !digit(s[i]))
                return false;
        }
        return true;
    }

    // The next line as it is (header lines and special records pass through unchanged).
    std::string_view take()
    {
        FUZZ_CHECK(m_next < m_lines.size());
        const QByteArray &line = m_lines.at(m_next++);
        return std::string_view(line.constData(), size_t(line.size()));
    }

    // The next epoch or data line, which the writer ends without blanks.
    std::string_view takeRecord()
    {
        const std::string_view line = take();
        FUZZ_CHECK(line.empty() || (line.back() != ' ' && line.back() != '\r'));
        return line;
    }

    // A count of a header line: digits with blanks around them.
    static int headerCount(std::string_view line, size_t pos, size_t width)
    {
        FUZZ_CHECK(pos + width <= line.size());
        std::string_view s = line.substr(pos, width);
        s.remove_prefix(std::min(s.size(), s.find_first_not_of(' ')));
        while (!s.empty() && s.back() == ' ')
            s.remove_suffix(1);
        FUZZ_CHECK(!s.empty());
        int v = 0;
        for (const char c : s) {
            FUZZ_CHECK(digit(c));
            v = v * 10 + (c - '0');
        }
        return v;
    }

    static bool satellite(std::string_view id, bool gpsBlank)
    {
        return id.size() == 3 && ((id[0] >= 'A' && id[0] <= 'Z') || (gpsBlank && id[0] == ' '))
            && (id[1] == ' ' || digit(id[1])) && digit(id[2]);
    }

    // The observation type counts of a header line, in the header or in an event.
    void readTypes(std::string_view line)
    {
        if (m_v2 && label(line) == "# / TYPES OF OBSERV" && !blank(line.substr(0, 6)))
            m_types = headerCount(line, 0, 6);
        else if (!m_v2 && label(line) == "SYS / # / OBS TYPES" && !line.empty() && line[0] != ' ')
            m_sysTypes[uchar(line[0]) & 0x7f] = headerCount(line, 1, 5);
    }

    // The version decides which type records count, wherever in the header they stand: the
    // version line first, then the types.
    void readHeader()
    {
        const qsizetype first = m_next;
        bool version = false;
        for (;;) {
            const std::string_view line = take();
            const std::string_view l = label(line);
            if (l == "END OF HEADER")
                break;
            if (l == "RINEX VERSION / TYPE") {
                version = true;
                // F9.2
                const double number = QString::fromLatin1(line.data(), 9).trimmed().toDouble();
                m_v2 = number >= 2 && number < 3;
            }
        }
        FUZZ_CHECK(version);
        for (qsizetype i = first; i < m_next - 1; ++i) {
            const QByteArray &line = m_lines.at(i);
            readTypes(std::string_view(line.constData(), size_t(line.size())));
        }
    }

    // flag 2 to 5: the special records that follow pass as they are.
    void event(int count)
    {
        for (int i = 0; i < count; ++i)
            readTypes(take());
    }

    void observation(std::string_view field)
    {
        FUZZ_CHECK(field.size() <= 16);
        const std::string_view value = field.substr(0, std::min<size_t>(14, field.size()));
        FUZZ_CHECK(blank(value) ? value.size() <= 14 : value.size() == 14 && fixed(value, 3));
        for (size_t i = 14; i < field.size(); ++i)
            FUZZ_CHECK(field[i] == ' ' || digit(field[i]));
    }

    void epochV2()
    {
        const std::string_view line = takeRecord();
        FUZZ_CHECK(line.size() >= 32);
        for (const size_t column : { 0, 3, 6, 9, 12, 26, 27 })
            FUZZ_CHECK(line[column] == ' ');
        int flag = 0;
        int count = 0;
        FUZZ_CHECK(digits(line, 28, 1, &flag) && flag <= 6 && digits(line, 29, 3, &count));
        if (flag >= 2 && flag <= 5) {
            FUZZ_CHECK(blank(line.substr(1, 25)) || time(line, 1, 2, 0));
            event(count);
            return;
        }
        FUZZ_CHECK(time(line, 1, 2, 0));
        FUZZ_CHECK(m_types > 0);
        // Twelve satellites a line, then continuation lines; the clock (F12.9) after the first.
        const size_t listed = 3 * size_t(std::min(count, 12));
        if (line.size() > 68) {
            FUZZ_CHECK(line.size() == 80 && fixed(line.substr(68), 9) && blank(line.substr(32 + listed, 36 - listed)));
        } else {
            FUZZ_CHECK(line.size() == 32 + listed);
        }
        for (size_t k = 0; k < listed; k += 3)
            FUZZ_CHECK(satellite(line.substr(32 + k, 3), true));
        for (int k = 12; k < count; k += 12) {
            const std::string_view more = takeRecord();
            FUZZ_CHECK(more.size() == 32 + 3 * size_t(std::min(12, count - k)) && blank(more.substr(0, 32)));
            for (size_t i = 32; i < more.size(); i += 3)
                FUZZ_CHECK(satellite(more.substr(i, 3), true));
        }
        for (int s = 0; s < count; ++s) {
            for (int first = 0; first < m_types; first += 5) {
                const std::string_view data = takeRecord();
                const int fields = std::min(5, m_types - first);
                FUZZ_CHECK(data.size() <= 16 * size_t(fields));
                for (size_t pos = 0; pos < data.size(); pos += 16)
                    observation(data.substr(pos, 16));
            }
        }
    }

    void epochV3()
    {
        const std::string_view line = takeRecord();
        FUZZ_CHECK(line.size() >= 35 && line[0] == '>');
        for (const size_t column : { 1, 6, 9, 12, 15, 29, 30 })
            FUZZ_CHECK(line[column] == ' ');
        int flag = 0;
        int count = 0;
        FUZZ_CHECK(digits(line, 31, 1, &flag) && flag <= 6 && digits(line, 32, 3, &count));
        if (flag >= 2 && flag <= 5) {
            FUZZ_CHECK(blank(line.substr(2, 27)) || time(line, 2, 4, 3));
            event(count);
            return;
        }
        FUZZ_CHECK(time(line, 2, 4, 3));
        // Then the clock (F15.12, columns 42-56) and the picoseconds (1X,I5.5), each optional.
        if (line.size() > 35) {
            FUZZ_CHECK(line.size() == 56 || line.size() == 62);
            FUZZ_CHECK(blank(line.substr(35, 6)));
            const std::string_view clock = line.substr(41, 15);
            FUZZ_CHECK(blank(clock) || fixed(clock, 12));
            if (line.size() == 62) {
                FUZZ_CHECK(line[56] == ' ');
                for (const char c : line.substr(57))
                    FUZZ_CHECK(digit(c));
            } else {
                FUZZ_CHECK(!blank(clock));
            }
        }
        for (int s = 0; s < count; ++s) {
            const std::string_view data = takeRecord();
            FUZZ_CHECK(data.size() >= 3 && satellite(data.substr(0, 3), false));
            const int types = m_sysTypes[uchar(data[0])];
            FUZZ_CHECK(types > 0 && data.size() <= 3 + 16 * size_t(types));
            for (size_t pos = 3; pos < data.size(); pos += 16)
                observation(data.substr(pos, 16));
        }
    }

    // The date and time of an epoch line: year of `yearWidth` digits at `yearAt`, then month,
    // day, hour and minute (I2) and the second (F11.7).
    static bool time(std::string_view line, size_t yearAt, size_t yearWidth, size_t base)
    {
        int month = 0, day = 0, hour = 0, minute = 0;
        return digits(line, yearAt, yearWidth) && digits(line, base + 4, 2, &month) && month >= 1 && month <= 12
            && digits(line, base + 7, 2, &day) && day >= 1 && day <= 31 && digits(line, base + 10, 2, &hour)
            && hour <= 23 && digits(line, base + 13, 2, &minute) && minute <= 59 && line.size() >= base + 26
            && fixed(line.substr(base + 15, 11), 7);
    }

    QList<QByteArray> m_lines;
    qsizetype m_next = 0;
    bool m_v2 = false;
    int m_types = 0;
    std::array<int, 128> m_sysTypes {};
};

// The decoded text, or nothing when the decoder refused the input.
std::optional<QByteArray> decode(const QByteArray &input)
{
    QBuffer in;
    in.setData(input);
    in.open(QIODevice::ReadOnly);
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    try {
        CompactRinexDecoder::decode(in, out);
    } catch (const Error &error) {
        FUZZ_CHECK(!error.text().isEmpty());
        return std::nullopt;
    }
    return out.data();
}

} // namespace

int fuzzCompactRinex(const uint8_t *data, size_t size)
{
    const QByteArray bytes = Fuzz::bytesOf(data, size);
    const std::optional<QByteArray> whole = decode(bytes);
    if (whole) {
        // A line of input gives at most one record of blank fields: a few hundred lines.
        FUZZ_CHECK(whole->size() <= 1024 * (bytes.size() + 1));
        RinexShape(*whole).check();
    }

    // The same text gzip'd: the same answer (packed input is unpacked once, not twice).
    QBuffer probe;
    probe.setData(bytes);
    probe.open(QIODevice::ReadOnly);
    if (size > 0 && data[0] != 0x1f && PackedReader::sniff(probe) == PackedReader::Packing::None) {
        const std::optional<QByteArray> viaGzip = decode(gzipMember(bytes, 1));
        FUZZ_CHECK(viaGzip.has_value() == whole.has_value());
        FUZZ_CHECK(!whole || *viaGzip == *whole);
    }

    // Cut: refused, or the beginning of the whole.
    if (whole && size > 2) {
        const qsizetype cut = qsizetype((size_t(data[size - 1]) << 8 | data[size - 2]) % size);
        const std::optional<QByteArray> part = decode(bytes.left(cut));
        FUZZ_CHECK(!part || whole->startsWith(*part));
    }
    return 0;
}
