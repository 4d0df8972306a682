#pragma once

#include "rinex/ObsConverter.h"

#include <QDateTime>
#include <QStringList>

namespace Rinex {

// The outcome of converting one file, for the log of a run or the command line.
struct ConversionReport
{
    QStringList filesWritten; // full paths
    QStringList notes; // Japanese: what was left out, moved into comments or passed through
    QString error; // Japanese; empty when the file was converted

    bool ok() const { return error.isEmpty(); }
};

// What a RINEX file name tells: the classic `ssssdddf.yyt` and the long
// `SSSSMRCCC_S_YYYYDDDHHMM_PPU_…` names.
struct RinexName
{
    bool ok = false;
    QString station; // four characters
    int year = 0;
    int dayOfYear = 0;
    QChar session; // the classic session character; for hourly long names the hour letter a–x
};

namespace RinexConversion {

// "3.02" and "2.11".
bool parseTarget(const QString &text, Target *target);
QString targetText(Target target);

RinexName parseName(const QString &fileName);

// Converts the observation or navigation file at `path` (RINEX 2, 3 or 4; plain or gzip) to
// `target`, writing into `outFolder`: 3.02 keeps the file's name (without ".gz"), 2.11 uses
// the classic names (`ssssdddf.yyo`, and `.yyn/.yyg/.yyl/.yyq/.yyh` per system for
// navigation data). RINEX 2 input is written as 2.11 with its header version set, and passed
// through unchanged when 3.02 is asked for (upgrading it would invent signal attributes).
// Files appear whole or not at all.
ConversionReport convertFile(const QString &path, Target target, const QString &outFolder,
    const QDateTime &runTime = QDateTime::currentDateTimeUtc());

} // namespace RinexConversion

} // namespace Rinex
