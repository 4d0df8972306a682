#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QString>

class QIODevice;

namespace Rinex {

// Reads a RINEX text file line by line with the line ends taken off, counting lines for the
// messages and refusing lines no RINEX file has, so that damaged input cannot grow memory.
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
    QIODevice *m_device;
    QString m_name;
    qint64 m_line = 0;
    QByteArray m_pushed;
    bool m_hasPushed = false;
};

} // namespace Rinex
