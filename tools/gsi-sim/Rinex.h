#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace GsiSim {

struct Station;

// The parts of a RINEX 2 short archive name such as "00012380.10o.gz".
struct ArchiveName
{
    QString station; // four characters
    int dayOfYear = 0; // 1..366
    int window = 0; // time window digit, 0..8
    int year = 0; // four digits, from the two-digit year (80..99 -> 19xx)
    char kind = 'o'; // 'o' observation, 'n' navigation

    // Parses a name with or without ".gz"; nullopt unless every field is well formed and in
    // range (day within its year, window 0..8, kind o or n).
    static std::optional<ArchiveName> parse(QStringView name);

    QString rinexName() const; // e.g. "00012380.10o"
    QString archiveName() const; // e.g. "00012380.10o.gz"
};

// Observation span of a time window, in GPS seconds from 00:00:00 of the named day.
// Window 0 is the whole day (09:00 JST to 08:59:30 JST), 1..8 start every three hours
// from 09:00 JST; all last six hours except window 5 (21:00-03:59:30 JST, seven hours).
struct WindowSpan
{
    int start = 0;
    int duration = 0;
};
WindowSpan windowSpan(int window);

// RINEX 2.11 observation file (L1 C1 L2 P2, 30 s) of a station for a day and time window.
QByteArray observationFile(const Station &station, int year, int dayOfYear, int window);

// RINEX 2.11 GPS navigation file with the ephemerides broadcast during the window.
QByteArray navigationFile(const Station &station, int year, int dayOfYear, int window);

// The uncompressed RINEX file an archive name stands for.
QByteArray rinexFile(const Station &station, const ArchiveName &name);

// Modification time (Unix seconds) stored in the gzip header of an archive: a quarter of an
// hour after the end of its time window, when the data centre would have packed it.
quint32 archiveTime(const ArchiveName &name);

// One gzip member (RFC 1952, deflate level 6) carrying storedName in FNAME and mtime.
QByteArray gzipMember(const QByteArray &data, const QByteArray &storedName, quint32 mtime);

} // namespace GsiSim
