#pragma once

#include <QByteArray>
#include <QList>

// Real RINEX observation files cut into pieces, as hourly files are cut from a day: each
// piece has the whole header and a run of the epochs. Written for the tests without the
// program's readers, so that they check those readers rather than repeat them.
namespace RinexPieces {

struct ObsText
{
    QByteArray header; // up to and with END OF HEADER
    QList<QByteArray> epochs; // each epoch line with its records
};

// RINEX 2 epochs are found by the date their epoch lines begin with (one day per file),
// RINEX 3 and 4 epochs by '>'.
ObsText split(const QByteArray &text);

// `pieces` files of about equal length; with overlap the first epoch of a piece is also the
// last of the one before, as hourly files sometimes repeat an epoch.
QList<QByteArray> cut(const ObsText &text, int pieces, bool overlap);

// The header without the records a joined file sets anew (TIME OF FIRST OBS, TIME OF
// LAST OBS) or leaves out (# OF SATELLITES, PRN / # OF OBS: counts of the pieces, not of
// the whole), its lines without trailing blanks.
QByteArray comparableHeader(const QByteArray &header);

} // namespace RinexPieces
