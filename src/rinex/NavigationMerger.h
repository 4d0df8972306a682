#pragma once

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
class NavigationMerger
{
public:
    static NavMergeResult merge(const QStringList &paths, QIODevice *out);
};

} // namespace Rinex
