#pragma once

#include "rinex/LineReader.h"
#include "rinex/RinexTime.h"

#include <QByteArrayList>

class QIODevice;

namespace Rinex {

struct NavHeader
{
    double version = 0;
    char type = 'N'; // 'N' (GPS in RINEX 2, any in 3/4), 'G' GLONASS, 'H' SBAS, 'L' Galileo, 'J' QZSS …
    char system = ' ';
    QByteArrayList lines; // up to and including END OF HEADER

    int major() const { return int(version); }
    // The system of a RINEX 2 file's records: they carry only a PRN.
    char recordSystem() const;
};

// One navigation record: an ephemeris, or in RINEX 4 also a system time offset (STO), earth
// orientation (EOP) or ionosphere (ION) message.
struct NavRecord
{
    char system = ' ';
    QByteArray satellite; // "G02"
    QByteArray kind = "EPH"; // EPH, STO, EOP, ION
    QByteArray message; // LNAV, FDMA, INAV, … (RINEX 4; inferred for older versions where known)
    EpochTime time;
    QByteArray marker; // RINEX 4: the "> EPH G02 LNAV" line
    QByteArrayList lines; // the record's lines after the marker
    qint64 firstLine = 0;

    // Satellite, kind, message, epoch and the values as numbers' text (exponent letter and
    // trailing blanks unified): records that are equal under this key are the same record.
    // Written into `into`, whose buffer is used again.
    void identity(QByteArray *into) const;
};

// Streams a navigation file of RINEX 2 (GPS, GLONASS, SBAS, Galileo, QZSS), 3 or 4 (with
// "> EPH", "> STO", "> EOP", "> ION" records) one record at a time. Throws Error naming the
// file and line.
class NavReader
{
public:
    NavReader(QIODevice *device, const QString &name);

    const NavHeader &readHeader();
    const NavHeader &header() const { return m_header; }
    bool next(NavRecord *record);
    const LineReader &lines() const { return m_lines; }

private:
    bool next4(NavRecord *record, const QByteArray &first);
    bool nextOlder(NavRecord *record, const QByteArray &first);

    LineReader m_lines;
    NavHeader m_header;
    QByteArray m_first; // a record's first line, and the line being read: buffers used again
    QByteArray m_line;
};

// The number of lines (first line included) a RINEX 3 ephemeris of this system has.
int navLinesRinex3(char system);

} // namespace Rinex
