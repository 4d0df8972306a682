#pragma once

#include "rinex/ObsConverter.h"

#include <QByteArrayList>
#include <QDateTime>
#include <QMap>

#include <functional>

class QIODevice;

namespace Rinex {

class NavReader;

struct NavConversionResult
{
    QMap<char, qint64> written; // records per system
    // What the target cannot hold, counted: "EPH C CNV2", "ION E IFNV", "STO C BDGA" …
    QMap<QByteArray, qint64> leftOut;
    QByteArrayList headerRecordsToComments;
    EpochTime first; // of the first ephemeris

    qint64 leftOutCount() const;
};

// Converts a navigation file of RINEX 3 or 4 to RINEX 3.02 (one mixed file) or to 2.11 (one
// file per system: GPS, GLONASS, Galileo, QZSS, SBAS). Ephemerides of the message types the
// target has a layout for are rewritten into it; ionosphere and time-offset messages go into
// the header records the target has for them (the first of each kind); everything else is
// left out and counted. The records of a navigation file are few, so they are held whole.
class NavConverter
{
public:
    explicit NavConverter(QDateTime runTime);

    NavConversionResult to302(NavReader &reader, QIODevice *out);
    // `outFor` gives the device for a system's file ('G', 'R', 'E', 'J', 'S') and is told
    // the epoch of the first ephemeris; it is called only for systems that have records.
    NavConversionResult to211(NavReader &reader, const std::function<QIODevice *(char, const EpochTime &)> &outFor);

    // The 2.11 file type letter of a system's file: n, g, l, q, h.
    static QChar rinex2Letter(char system);

private:
    QDateTime m_runTime;
};

} // namespace Rinex
