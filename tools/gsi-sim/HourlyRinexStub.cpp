// Stand-in for the hourly RINEX 4.01 generator: a few header lines of the right form and a
// single epoch, enough for the file tree and the transfer tests, which compare bytes only.
#include "HourlyRinex.h"

namespace {

// Pads or cuts `content` to exactly 60 characters, so the label begins in column 61 whatever the
// caller passes; a 70-character content loses its last 10 instead of pushing the label to the
// right.
QByteArray headerLine(const QByteArray &content, const QByteArray &label)
{
    return content.leftJustified(60, ' ', true) + label + '\n';
}

} // namespace

// The text depends on the three arguments alone and reads no clock, so repeated calls for the same
// station, date and hour give identical bytes, which a byte comparison needs. `hour` is printed as
// it comes, without a range check.
QByteArray simulatedHourlyCompactRinex(const QString &stationId, const QDate &date, int hour)
{
    const QByteArray marker = stationId.toUpper().toLatin1();
    QByteArray text;
    text += headerLine("3.0                 COMPACT RINEX FORMAT", "CRINEX VERS   / TYPE");
    text += headerLine(
        "RNX2CRX ver.4.1.0                       " + date.toString(QStringLiteral("dd-MMM-yy")).toLatin1() + " 00:00",
        "CRINEX PROG / DATE");
    text += headerLine("     4.01           OBSERVATION DATA    M", "RINEX VERSION / TYPE");
    text += headerLine(marker, "MARKER NAME");
    text += headerLine("    30.000", "INTERVAL");
    // Each number is right-aligned in six columns: 5 March 2024 at hour 7 becomes "  2024     3
    // 5     7".
    text += headerLine(QByteArray::number(date.year()).rightJustified(6)
            + QByteArray::number(date.month()).rightJustified(6) + QByteArray::number(date.day()).rightJustified(6)
            + QByteArray::number(hour).rightJustified(6) + "    0    0.0000000     GPS",
        "TIME OF FIRST OBS");
    text += headerLine("", "END OF HEADER");
    // Unlike the header, the epoch line zero-pads to two digits, so the same hour reads "> 2024 03
    // 05 07 00".
    text += "> " + QByteArray::number(date.year()) + ' ' + QByteArray::number(date.month()).rightJustified(2, '0') + ' '
        + QByteArray::number(date.day()).rightJustified(2, '0') + ' ' + QByteArray::number(hour).rightJustified(2, '0')
        + " 00  0.0000000  0  0\n";
    return text;
}

// The station appears only in the PGM line; the record itself varies with date and hour alone.
QByteArray simulatedHourlyNavigation(const QString &stationId, const QDate &date, int hour)
{
    QByteArray text;
    text += headerLine("     4.01           NAVIGATION DATA     M", "RINEX VERSION / TYPE");
    text += headerLine("gsi-sim             " + stationId.toUpper().toLatin1(), "PGM / RUN BY / DATE");
    text += headerLine("", "END OF HEADER");
    text += "> EPH G01 LNAV\n";
    text += "G01 " + QByteArray::number(date.year()) + ' ' + QByteArray::number(date.month()).rightJustified(2, '0')
        + ' ' + QByteArray::number(date.day()).rightJustified(2, '0') + ' '
        + QByteArray::number(hour).rightJustified(2, '0') + " 00 00\n";
    return text;
}
