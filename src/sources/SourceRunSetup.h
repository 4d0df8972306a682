#pragma once

#include "core/DownloadTypes.h"

class SourceRun;
struct AppConfig;

// What a SourceRun started from the window takes from the settings, afresh at every start
// (設定 may have changed them since the last press): the account, the trusted host keys,
// how it transfers, and what becomes of the files it fetched (the window files in the
// output format chosen for the request's source, the hourly files kept or not).
namespace SourceRunSetup {

// Throws Error when the stored account cannot be read.
void apply(SourceRun &run, const AppConfig &config, const DownloadRequest &request);

} // namespace SourceRunSetup
