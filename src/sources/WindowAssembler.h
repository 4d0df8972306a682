#pragma once

#include "sources/SourceRun.h"
#include "rinex/ObservationJoiner.h"
#include "sources/WindowFiles.h"

// The step after the transfers of a station and kind: what arrived becomes the window's
// files in the save folder, named as the classic files were (`ssssdddw.yyo`, …).
// - Hourly observation files (Compact RINEX) are decoded and joined into one file: the
//   first hour's header with TIME OF FIRST OBS / TIME OF LAST OBS set to the data, every
//   epoch once, in time order; a missing hour is named as a gap.
// - Hourly navigation archives (`.tar`) are read member by member (regular files only,
//   NavArchive::read) straight into the merger, and their records merged into one mixed
//   file `ssssdddw.yyp`.
// - Daily files are used as they arrived.
// Then, when the settings ask for it, the window's files are converted to RINEX 3.02 or
// 2.11 (2.11 navigation data becomes one file per system). The hourly files and archives
// are removed once the window's files are whole, unless they are to be kept; when a step
// fails, the fetched files stay as they arrived and nothing half-written is left.
namespace WindowAssembler {

struct Options
{
    WindowFiles::Format format = WindowFiles::Format::AsDelivered;
    bool keepHourly = false;
};

// Works in the folder the files were stored in (the run's save folder). Safe to run for
// several stations and kinds at once on different threads: it shares nothing between calls.
SourceRun::KindOutcome assemble(const SourceRun::KindFiles &files, const Options &options);

// Observation files of one station (Compact RINEX, plain RINEX, either gzip'd) joined into
// `output`, which is written whole or not at all; compact files are decoded as the join reads
// them (nothing is written to `work`; a decoded hour is named as if it stood there). Throws
// Error naming the file at fault.
Rinex::JoinResult joinObservations(const QStringList &files, const QString &work, const QString &output);

// The step for SourceRun::setKindProcessor.
SourceRun::KindProcessor processor(const Options &options);

} // namespace WindowAssembler
