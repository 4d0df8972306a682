#pragma once

#include "rinex/RinexTime.h"

#include <QByteArrayList>
#include <QDateTime>
#include <QMap>
#include <QSet>

class QIODevice;

namespace Rinex {

class ObsReader;
struct ObsEpoch;
struct ObsHeader;

enum class Target { Rinex302, Rinex211 };

struct ObsConversionResult
{
    qint64 epochs = 0;
    qint64 epochsLeftOut = 0; // every satellite of the epoch was of a system the target cannot hold
    QMap<char, QSet<QByteArray>> satellitesLeftOut; // per system
    QByteArrayList typesLeftOut; // "C:C1P": codes the target cannot express or the 2.11 table does not use
    QByteArrayList headerRecordsToComments; // labels kept as COMMENT lines
    QByteArrayList headerRecordsDropped; // labels left out
    QByteArrayList types2; // the 2.11 types written
    EpochTime first;
    QByteArray marker;

    int satellitesLeftOutCount() const;
};

// Converts one observation file of RINEX 3 or 4 to RINEX 3.02 or 2.11, streaming one epoch at
// a time. 3.02: header records 3.02 does not know become COMMENT lines (licence, DOI, station
// information are worth keeping), codes and systems 3.02 does not know are left out, data
// records stay as they are where nothing was left out. 2.11: the codes are mapped to the
// two-character types by the table of CodeMap.h, satellites of systems 2.11 cannot hold are
// left out and counted.
class ObsConverter
{
public:
    ObsConverter(Target target, QDateTime runTime);

    ObsConversionResult convert(ObsReader &reader, QIODevice *out);

private:
    void planTypes(const ObsHeader &header);
    QByteArrayList convertHeaderRecords(const QByteArrayList &lines, bool mainHeader);
    QByteArrayList typeRecords() const;
    void writeEpoch302(const ObsEpoch &epoch);
    void writeEpoch211(const ObsEpoch &epoch);
    void writeEvent(const ObsEpoch &epoch, ObsReader &reader);
    void put(const QByteArray &line);
    void put(const char *line, qsizetype size);
    void flush();

    Target m_target;
    QDateTime m_runTime;
    QIODevice *m_out = nullptr;
    QByteArray m_buffer;
    ObsConversionResult m_result;
    // 3.02: per system, the input columns kept (in order) and their codes.
    QMap<char, QList<int>> m_keep;
    QMap<char, QByteArrayList> m_keptCodes;
    QMap<char, bool> m_unchanged;
    // 2.11: per system, for each written type, the input column or -1, and the factor the
    // column's values were multiplied by (SYS / SCALE FACTOR), which 2.11 cannot say.
    QMap<char, QList<int>> m_source;
    QMap<char, QList<int>> m_scale;
    bool m_anyTypeDropped = false;
};

// The epoch line of RINEX 2.11 (first line only; `satellites` at most 12) without a clock.
QByteArray epochLine211(const ObsEpoch &epoch, int count);

} // namespace Rinex
