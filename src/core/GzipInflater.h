#pragma once

#include <QtGlobal>

#include <memory>

// The one gzip inflater of the program, fed input as it comes and drained into the caller's
// buffer: a file read from disk (rinex/GzipReader) and a download stored as it arrives
// (network/IncomingFile) unpack by the same rule. Members one after the other (as `cat a.gz
// b.gz` gives) are one stream whose contents follow each other; zero bytes after a whole
// member are block padding, as gzip(1) takes them; anything else after a member must be
// another member.
class GzipInflater
{
public:
    GzipInflater();
    ~GzipInflater();
    GzipInflater(const GzipInflater &) = delete;
    GzipInflater &operator=(const GzipInflater &) = delete;

    // Hands over the next compressed bytes; they must stay valid until needsInput().
    void setInput(const char *data, qint64 size);
    bool needsInput() const;
    // Inflates into out, at most size bytes. Returns what it wrote (0 when it needs input),
    // -1 once the data is not gzip or damaged.
    qint64 inflate(char *out, qint64 size);

    bool damaged() const { return m_damaged; }
    // Inside a member: the input so far stops short of a member's end.
    bool inMember() const { return m_inMember; }
    // Members inflated to their end so far.
    int members() const { return m_members; }
    // The input so far is whole gzip: at least one member, each to its end.
    bool complete() const { return !m_damaged && !m_inMember && m_members > 0; }

private:
    struct Stream;
    std::unique_ptr<Stream> m_stream;
    bool m_inMember = false;
    bool m_damaged = false;
    int m_members = 0;
};
