/*
 * Hands a SourceRun its settings before it starts, reading each group through SourceSettings and
 * passing the values to the run's setters.
 */
#include "sources/SourceRunSetup.h"

#include "core/AppConfig.h"
#include "sources/HostKeyStore.h"
#include "sources/SourceRun.h"
#include "sources/SourceSettings.h"
#include "sources/WindowAssembler.h"

namespace SourceRunSetup {

void apply(SourceRun &run, const AppConfig &config, const DownloadRequest &request)
{
    const QString &folder = config.programFolder;
    // Read before the first setter is called, so an account that cannot be unsealed leaves the run
    // unchanged.
    const SourceSettings::Account account = SourceSettings::loadAccount(folder);
    run.setAccount(account.user, account.password);
    run.setHostKeyStore(HostKeyStore(config.hostKeyFile));
    run.setStallSeconds(config.transferStallSeconds);
    const SourceSettings::Transfers transfers = SourceSettings::loadTransfers(folder);
    run.setParallel(transfers.parallel);
    run.setRefetch(transfers.refetch);
    const SourceSettings::Output output = SourceSettings::loadOutput(folder);
    // One set of options feeds both the run's window format and its processor, so the names looked
    // for match the files written.
    const WindowAssembler::Options assembly { output.formatFor(request.source.name), output.keepHourly };
    run.setWindowFormat(assembly.format);
    run.setKindProcessor(WindowAssembler::processor(assembly));
}

} // namespace SourceRunSetup
