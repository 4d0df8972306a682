#pragma once

#include "rinex/RinexTime.h"

#include <QList>
#include <QStringList>

#include <functional>
#include <memory>

class QIODevice;

namespace Rinex {

// What one input contributed to a joined observation file.
struct JoinedSpan
{
    QString file;
    EpochTime first;
    EpochTime last;
    qint64 epochs = 0; // written from this file; epochs another file already held are not counted
};

// A stretch with no epochs between two written epochs, longer than one and a half intervals.
struct JoinGap
{
    EpochTime from; // last epoch before the gap
    EpochTime to; // first epoch after it
};

struct JoinResult
{
    qint64 epochsWritten = 0;
    qint64 duplicatesSkipped = 0;
    QList<JoinedSpan> spans; // in time order
    QList<JoinGap> gaps;
    QStringList emptyFiles; // inputs with no epochs at all
    EpochTime first;
    EpochTime last;
};

// Joins the observation files of one station (RINEX 2, 3 or 4, all of one version) into one
// file: the header of the earliest file with TIME OF FIRST OBS / TIME OF LAST OBS set to the
// data, then all epochs in time order, an epoch two files both hold written once. The inputs
// are streamed one epoch at a time; `out` must be seekable because TIME OF LAST OBS is only
// known at the end. Throws Error (Japanese, naming file and line) on unreadable input.
class ObservationJoiner
{
public:
    // Opens the input of this path for reading from its start; called twice per input (its
    // start, to put the inputs in time order, then the whole). Throws Error when it cannot.
    using Open = std::function<std::shared_ptr<QIODevice>(const QString &path)>;

    static JoinResult join(const QStringList &paths, QIODevice *out);
    // The same with inputs that are not files as they are, such as text decoded on the way;
    // the paths then only name them (in the result and in messages).
    static JoinResult join(const QStringList &paths, QIODevice *out, const Open &open);
};

// The TIME OF FIRST OBS / TIME OF LAST OBS header line for `time`.
QByteArray timeOfObsLine(const EpochTime &time, const QByteArray &timeSystem, const QByteArray &label);

} // namespace Rinex
