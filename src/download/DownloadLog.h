#pragma once

#include "core/DownloadTypes.h"

#include <QList>
#include <QString>

// The log of a run as a pure function of its results, so that the window, the command line
// and the tests all show the same lines.
namespace DownloadLog {

struct Line
{
    QString text;
    LogColour colour = LogColour::Black;
    friend bool operator==(const Line &, const Line &) = default;
};

// One line per archive: "<station name> <kind> [成功]" in black when it arrived whole,
// "… [失敗]" in red otherwise.
Line lineFor(const ArchiveResult &result);

// The closing lines of a run that received this many archives: the count, or the green
// advice when nothing arrived.
QList<Line> closingLines(int receivedCount);

} // namespace DownloadLog
