#include "core/GzipInflater.h"

#include <QByteArray>

#ifdef KIJUN_HAVE_ISAL
#include <isa-l/igzip_lib.h>
#endif
#include <zlib.h>

#include <type_traits>

// The engine behind the rule of members and padding. Intel's ISA-L inflates about three
// times as fast as zlib, which counts where files are unpacked as they arrive: a day's
// observation files of many stations unpack to gigabytes. A build without it uses zlib.
// Either engine takes one member from its header to its trailer (whose CRC and length it
// checks) and reports where it stopped.
namespace {

enum class Step { Going, MemberEnd, Damaged };

// The input and output of an engine's state: zlib's and ISA-L's name them alike.
template <typename State> struct Buffers
{
    State z {};

    void setInput(const unsigned char *data, uint32_t size)
    {
        z.next_in = const_cast<std::remove_const_t<std::remove_pointer_t<decltype(z.next_in)>> *>(data);
        z.avail_in = size;
    }
    void setOutput(char *data, uint32_t size)
    {
        z.next_out = reinterpret_cast<decltype(z.next_out)>(data);
        z.avail_out = size;
    }
    const unsigned char *input() const { return z.next_in; }
    uint32_t inputLeft() const { return z.avail_in; }
    uint32_t outputLeft() const { return z.avail_out; }
};

#ifdef KIJUN_HAVE_ISAL
// A member's header, read here byte by byte as it comes (ISA-L's own reading of a header
// that comes in pieces, names and all, is not to be trusted); ISA-L takes the deflate data
// and the trailer behind it.
class MemberHeader
{
public:
    enum class State { More, Whole, Damaged };

    State take(unsigned char byte)
    {
        if (m_stage != Stage::Check)
            m_crc = crc32(m_crc, &byte, 1);
        switch (m_stage) {
        case Stage::Fixed:
            if ((m_at == 0 && byte != 0x1f) || (m_at == 1 && byte != 0x8b) || (m_at == 2 && byte != 8)
                || (m_at == 3 && (byte & 0xe0)))
                return State::Damaged;
            if (m_at == 3)
                m_flags = byte;
            if (++m_at == 10)
                return next(Stage::ExtraLength);
            return State::More;
        case Stage::ExtraLength:
            m_left |= unsigned(byte) << (8 * m_at++);
            if (m_at < 2)
                return State::More;
            if (m_left == 0)
                return next(Stage::Name);
            m_stage = Stage::Extra;
            return State::More;
        case Stage::Extra:
            return --m_left == 0 ? next(Stage::Name) : State::More;
        case Stage::Name:
            return byte == 0 ? next(Stage::Comment) : State::More;
        case Stage::Comment:
            return byte == 0 ? next(Stage::Check) : State::More;
        case Stage::Check:
            m_check |= unsigned(byte) << (8 * m_at++);
            if (m_at < 2)
                return State::More;
            return m_check == (m_crc & 0xffff) ? State::Whole : State::Damaged;
        }
        return State::Damaged;
    }

private:
    enum class Stage { Fixed, ExtraLength, Extra, Name, Comment, Check };
    static constexpr unsigned FlagHeaderCrc = 2, FlagExtra = 4, FlagName = 8, FlagComment = 16;

    // Goes on to stage, or past it when the header has no such field.
    State next(Stage stage)
    {
        m_at = 0;
        m_stage = stage;
        if (stage == Stage::ExtraLength && !(m_flags & FlagExtra))
            return next(Stage::Name);
        if (stage == Stage::Name && !(m_flags & FlagName))
            return next(Stage::Comment);
        if (stage == Stage::Comment && !(m_flags & FlagComment))
            return next(Stage::Check);
        if (stage == Stage::Check && !(m_flags & FlagHeaderCrc))
            return State::Whole;
        return State::More;
    }

    Stage m_stage = Stage::Fixed;
    unsigned m_at = 0;
    unsigned m_flags = 0;
    unsigned m_left = 0;
    unsigned m_check = 0;
    uLong m_crc = crc32(0, nullptr, 0);
};

struct Engine : Buffers<inflate_state>
{
    MemberHeader header;
    bool inData = false; // past the header

    Engine() { reset(); }
    void reset()
    {
        header = {};
        inData = false;
    }
    Step run()
    {
        while (!inData && z.avail_in > 0) {
            const MemberHeader::State state = header.take(*z.next_in);
            ++z.next_in;
            --z.avail_in;
            if (state == MemberHeader::State::Damaged)
                return Step::Damaged;
            if (state == MemberHeader::State::Whole) {
                uint8_t *in = z.next_in;
                const uint32_t left = z.avail_in;
                uint8_t *out = z.next_out;
                const uint32_t room = z.avail_out;
                isal_inflate_init(&z);
                z.crc_flag = ISAL_GZIP_NO_HDR_VER; // the trailer's CRC and length are checked
                setInput(in, left);
                z.next_out = out;
                z.avail_out = room;
                inData = true;
            }
        }
        if (!inData)
            return Step::Going;
        if (isal_inflate(&z) < 0)
            return Step::Damaged;
        return z.block_state == ISAL_BLOCK_FINISH ? Step::MemberEnd : Step::Going;
    }
    // ISA-L reads up to eight bytes ahead into its bit buffer; at a member's end those
    // belong to what follows, and go back to the caller.
    QByteArray heldBack()
    {
        QByteArray bytes;
        for (int i = 0; i < z.read_in_length / 8; ++i)
            bytes += char(z.read_in >> (8 * i));
        z.read_in = 0;
        z.read_in_length = 0;
        return bytes;
    }
};
#else
struct Engine : Buffers<z_stream>
{
    bool failed = false;

    Engine() { failed = inflateInit2(&z, 16 + MAX_WBITS) != Z_OK; } // short of memory only
    ~Engine() { inflateEnd(&z); }
    void reset() { inflateReset(&z); }
    Step run()
    {
        if (failed)
            return Step::Damaged;
        const int rc = ::inflate(&z, Z_NO_FLUSH);
        if (rc == Z_STREAM_END)
            return Step::MemberEnd;
        // Z_BUF_ERROR means no progress was possible: more input (or room) is needed.
        return rc == Z_OK || rc == Z_BUF_ERROR ? Step::Going : Step::Damaged;
    }
    QByteArray heldBack() { return {}; } // zlib hands back what follows a member itself
};
#endif

constexpr qint64 MaxStep = 1 << 30; // what the engines take at a time

} // namespace

struct GzipInflater::Stream
{
    Engine engine;
    // Bytes that follow a member's end but came back from the engine; fed before the rest.
    QByteArray carry;
    bool feedingCarry = false;
    const unsigned char *in = nullptr; // the caller's input not yet handed to the engine
    qint64 inSize = 0;
    // The output ran full: the engine may hold more of what it has already read.
    bool outputPending = false;

    bool hasInput() const { return engine.inputLeft() > 0 || !carry.isEmpty() || inSize > 0; }
    // Gives the engine its next input once it has used up what it had; false when none is left.
    bool refill()
    {
        if (engine.inputLeft() > 0)
            return true;
        if (feedingCarry) {
            carry.clear();
            feedingCarry = false;
        }
        if (!carry.isEmpty()) {
            engine.setInput(reinterpret_cast<const unsigned char *>(carry.constData()), uint32_t(carry.size()));
            feedingCarry = true;
            return true;
        }
        if (inSize == 0)
            return false;
        const qint64 n = qMin(inSize, MaxStep);
        engine.setInput(in, uint32_t(n));
        in += n;
        inSize -= n;
        return true;
    }
    // At a member's end: what the engine held back goes in front of what it had left.
    void takeBack()
    {
        QByteArray back = engine.heldBack();
        if (back.isEmpty())
            return;
        const uint32_t left = engine.inputLeft();
        if (feedingCarry) {
            back += carry.right(left);
        } else {
            // The caller's bytes that the engine had not used stay the caller's.
            in = engine.input();
            inSize += left;
        }
        engine.setInput(nullptr, 0);
        carry = back;
        feedingCarry = false;
    }
};

GzipInflater::GzipInflater()
    : m_stream(std::make_unique<Stream>())
{
#ifndef KIJUN_HAVE_ISAL
    m_damaged = m_stream->engine.failed;
#endif
}

GzipInflater::~GzipInflater() = default;

void GzipInflater::setInput(const char *data, qint64 size)
{
    m_stream->in = reinterpret_cast<const unsigned char *>(data);
    m_stream->inSize = size;
}

bool GzipInflater::needsInput() const { return m_damaged || (!m_stream->hasInput() && !m_stream->outputPending); }

qint64 GzipInflater::inflate(char *out, qint64 size)
{
    if (m_damaged)
        return -1;
    Stream &s = *m_stream;
    Engine &engine = s.engine;
    const uint32_t room = uint32_t(qMin(size, MaxStep));
    engine.setOutput(out, room);
    while (engine.outputLeft() > 0) {
        const bool input = s.refill();
        if (!m_inMember) {
            if (!input)
                break;
            // Zero bytes after a member are padding; anything else must be another member.
            if (m_members > 0) {
                const unsigned char *p = engine.input();
                uint32_t left = engine.inputLeft();
                while (left > 0 && *p == 0) {
                    ++p;
                    --left;
                }
                engine.setInput(p, left);
                if (left == 0)
                    continue;
                const uint32_t outLeft = engine.outputLeft();
                engine.reset();
                engine.setInput(p, left);
                engine.setOutput(out + (room - outLeft), outLeft);
            }
            m_inMember = true;
        } else if (!input && !s.outputPending) {
            break; // the member goes on in input still to come
        }
        const uint32_t inBefore = engine.inputLeft();
        const uint32_t outBefore = engine.outputLeft();
        s.outputPending = false;
        const Step step = engine.run();
        if (step == Step::Damaged) {
            m_damaged = true;
            return -1;
        }
        if (step == Step::MemberEnd) {
            m_inMember = false;
            ++m_members;
            s.takeBack();
            continue;
        }
        if (engine.inputLeft() == inBefore && engine.outputLeft() == outBefore)
            break; // nothing moved: the engine waits for input
    }
    // Room ran out inside a member: the engine may hold output of input it has already
    // taken, so the caller must ask again even when it has no more input to give.
    s.outputPending = m_inMember && engine.outputLeft() == 0;
    return qint64(room - engine.outputLeft());
}
