#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QString>

class QIODevice;

namespace Rinex {

// Reads a RINEX text file line by line with the line ends taken off, counting lines for the
// messages and refusing lines no RINEX file has, so that damaged input cannot grow memory.
// It reads the device ahead in large blocks of its own (QIODevice's line reading costs more
// than the parsing of most lines), so nothing else may read the device while it is in use.
class LineReader
{
public:
    LineReader(QIODevice *device, QString name);

    bool read(QByteArray *line);
    // The next line that is not blank; false at the end.
    bool readNonBlank(QByteArray *line);
    // Appends the header's lines up to and including END OF HEADER; a header that ends
    // before it or runs past maxLines lines in all fails.
    void readHeaderRest(QByteArrayList *lines, qsizetype maxLines);
    // Gives the line back; the next read returns it again.
    void unread(const QByteArray &line);
    qint64 lineNumber() const { return m_line; }
    const QString &name() const { return m_name; }

    // Throws Error with "<name> の <n> 行目: <what>".
    [[noreturn]] void fail(const QString &what) const;
    [[noreturn]] void failAt(qint64 line, const QString &what) const;

private:
    // Reads the next block behind what is left (the buffer may move); at the device's end
    // it sets m_ended.
    void fill();

    QIODevice *m_device;
    QString m_name;
    qint64 m_line = 0;
    QByteArray m_buffer; // read ahead: m_start .. m_end not yet handed out
    qsizetype m_start = 0;
    qsizetype m_end = 0;
    qsizetype m_scanned = 0; // of m_start .. m_end, known to hold no line end
    qsizetype m_block = 0; // the next block's size; small at first, so that a reader of the
                           // first lines only (a header, a first epoch) does not read far
    bool m_ended = false;
    QByteArray m_pushed;
    bool m_hasPushed = false;
};

} // namespace Rinex
