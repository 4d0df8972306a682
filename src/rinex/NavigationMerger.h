#pragma once

#include "rinex/NavReader.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QStringList>

class QIODevice;

namespace Rinex {

struct NavMergeResult
{
    qint64 recordsWritten = 0;
    qint64 duplicatesSkipped = 0;
};

// Merges navigation files of one kind (all RINEX 2 of one system, or all RINEX 3, or all
// RINEX 4) into one: the first file's header, then every record once (same satellite, same
// epoch, same values), in time order. Navigation data of a day is small, so the records are
// held in memory for sorting. Throws Error on unreadable input or mixed kinds.
// The files are added one by one as they are read (from disk or straight out of an
// archive), each parsed once, then written.
class NavigationMerger
{
public:
    // Reads one file's records from device (gzip content is inflated); name is for messages.
    void add(QIODevice *device, const QString &name);
    // Writes the merged file; at least one file must have been added.
    NavMergeResult write(QIODevice *out);

    static NavMergeResult merge(const QStringList &paths, QIODevice *out);

private:
    // A record kept for writing: its lines as one text (a NavRecord holds a dozen arrays).
    struct Kept
    {
        qint64 ticks;
        quint32 satellite; // its three letters, compared as the text would be
        QByteArray text; // the marker line, if any, and the record's lines, each ended by '\n'
    };

    NavHeader m_base;
    QString m_firstName;
    bool m_any = false;
    QList<Kept> m_records;
    QSet<QByteArray> m_seen;
    QByteArray m_key; // the record's identity, its buffer used again for the next
    qint64 m_duplicates = 0;
};

} // namespace Rinex
