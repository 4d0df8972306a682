#pragma once

#include "geo/Geodesy.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QIODevice;

// What Kijun takes from the rover's own observation file: where it stood (APPROX POSITION
// XYZ) and when it observed (TIME OF FIRST/LAST OBS, or the first and last epoch when the
// header lacks them). Reads RINEX 2.x, 3.x and 4.x observation files, plain, gzip or
// Compact RINEX.
namespace RoverFile {

struct Info
{
    QString versionText; // e.g. "2.10"
    bool compact = false; // Compact RINEX
    QString markerName;
    Geodesy::Xyz xyz;
    Geodesy::Geographic position;
    QDateTime firstGps; // first and last observation, in GPS time (held as UTC times)
    QDateTime lastGps;
    bool spanFromHeader = true; // false: taken from the epochs
};

struct Result
{
    std::optional<Info> info;
    QString error;
};

// Reads the file at path. Never throws; a file that is not a readable observation file
// gives a Japanese message naming what is wrong.
Result read(const QString &path);

// Reads observation text (the RINEX header and the observation records). name is used in
// messages only.
Result readText(QIODevice &text, const QString &name);

// The first and last epoch of observation records (the device positioned just after the
// header). Used when the header gives no span; for Compact RINEX it takes the decoder's
// output. observationTypes: the count of RINEX 2 observation types (unused for 3.x/4.x).
struct Span
{
    QDateTime first;
    QDateTime last;
    QString error;
};
Span spanFromEpochs(QIODevice &records, int majorVersion, int observationTypes);

// Turns a Compact RINEX stream (positioned at its start) into the observation text it
// stands for. Until one is installed, a Compact file without TIME OF FIRST/LAST OBS in its
// header is refused with a message. The returned device is read line by line until
// atEnd(); a sequential device must not report its end before the last line.
using CompactDecoder = std::function<std::unique_ptr<QIODevice>(QIODevice &compact)>;
void setCompactDecoder(CompactDecoder decoder);

// Converts a time of the file's time system ("GPS", "GLO", "GAL", "QZS", "BDT", "IRN",
// "UTC"; empty counts as GPS) to GPS time.
QDateTime toGps(const QDateTime &time, const QString &timeSystem);

} // namespace RoverFile
