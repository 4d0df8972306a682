#pragma once

#include "rinex/LineReader.h"
#include "rinex/RinexTime.h"

#include <QByteArrayList>
#include <QList>
#include <QMap>

class QIODevice;

namespace Rinex {

// The header of an observation file, kept as its lines so that writers can pass through
// what they do not need to change.
struct ObsHeader
{
    double version = 0;
    char system = ' ';
    QByteArrayList lines; // up to and including END OF HEADER
    QByteArrayList types2; // RINEX 2: "# / TYPES OF OBSERV"
    QMap<char, QByteArrayList> types3; // RINEX 3/4: "SYS / # / OBS TYPES" per system

    int major() const { return int(version); }
    // The first line with this label, or an empty array.
    QByteArray line(const QByteArray &label) const;
    // Reads the observation types from a "# / TYPES OF OBSERV" or "SYS / # / OBS TYPES"
    // record group; used for the header and for header records inside event records.
    void parseTypes(const QByteArrayList &records, const LineReader &where, qint64 firstLine);
};

struct ObsSatellite
{
    QByteArray id; // "G01"; RINEX 2 blanks for GPS are made "G"
    // The observations: field i (F14.3 + LLI + SSI) at columns i*16 .. i*16+15; may be shorter.
    QByteArray data;

    QByteArray slot(int i) const;
};

// One epoch record: observations (flags 0, 1, 6) or an event with its lines (flags 2-5).
struct ObsEpoch
{
    EpochTime time;
    bool hasTime = false;
    int flag = 0;
    QByteArray clock; // receiver clock offset field as written, trimmed
    QList<ObsSatellite> satellites;
    QByteArrayList eventLines;
    QByteArrayList raw; // the record as read, for copying unchanged
    // When read raw only: the record's lines as read, each ended by '\n', in place of raw
    // (one buffer, used again for the next record).
    QByteArray rawText;
    qint64 firstLine = 0;

    bool isEvent() const { return flag >= 2 && flag <= 5; }
};

// Streams an observation file of RINEX 2, 3 or 4: the header once, then one epoch at a time.
// Errors throw Error naming the file and line.
class ObsReader
{
public:
    ObsReader(QIODevice *device, const QString &name);

    const ObsHeader &readHeader();
    const ObsHeader &header() const { return m_header; }
    bool next(ObsEpoch *epoch);
    const LineReader &lines() const { return m_lines; }
    // For readers that copy records as they are (joining): epochs then keep their lines as
    // rawText only, checked as always, without the satellites' observations split out.
    void setRawOnly(bool rawOnly) { m_rawOnly = rawOnly; }

private:
    int readEpochHead(ObsEpoch *epoch, const QByteArray &first, int timeFrom, int timeWidth);
    bool next2(ObsEpoch *epoch, const QByteArray &first);
    bool next3(ObsEpoch *epoch, const QByteArray &first);
    void readEventLines(ObsEpoch *epoch, int count);
    void keep(ObsEpoch *epoch, const QByteArray &line);

    LineReader m_lines;
    ObsHeader m_header;
    bool m_rawOnly = false;
    QByteArray m_line; // the line being read, its buffer used again for the next
};

// Reads the version and file type of a RINEX header's first line ("O", "N", "G", …); false
// when the line is not a RINEX VERSION / TYPE line.
bool readVersionLine(const QByteArray &line, double *version, char *type, char *system);

} // namespace Rinex
