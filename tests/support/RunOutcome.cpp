/*
 * Collects a SourceRun's signals into plain fields that a test can check after the run. follow()
 * has to come before runToEnd(), which only starts the run, waits and adds the failure kind;
 * signals sent earlier are not recorded.
 */
#include "RunOutcome.h"

#include "sources/DataSources.h"

#include <QTest>

void RunOutcome::follow(SourceRun &run)
{
    // The run is the context object, so these connections last as long as it does, and the outcome
    // must stay in place until then. Each line is stored with its colour, so both lists share
    // indexes.
    QObject::connect(&run, &SourceRun::logLine, &run, [this](const QString &text, LogColour colour) {
        lines << text;
        colours << colour;
    });
    QObject::connect(&run, &SourceRun::archiveFinished, &run, [this](const ArchiveResult &r) { results << r; });
    QObject::connect(&run, &SourceRun::finished, &run, [this] { finished = true; });
    QObject::connect(&run, &SourceRun::progress, &run, [this](int done, int planned, qint64) {
        progress.append({ done, planned });
    });
    QObject::connect(&run, &SourceRun::failed, &run, [this](const QString &text) { failure = text; });
    QObject::connect(&run, &SourceRun::hostKeyQuestion, &run,
        [this](const QString &host, const QString &key) { questions << host + u' ' + key; });
}

QString RunOutcome::line(const QString &start) const
{
    for (const QString &l : lines) {
        if (l.startsWith(start))
            return l;
    }
    return {};
}

QStringList RunOutcome::names(bool received) const
{
    QStringList list;
    for (const ArchiveResult &r : results) {
        // Cuts three characters: "00012380.10o.gz" becomes "00012380.10o", and a ".tar.gz" name
        // keeps its ".tar".
        if ((r.outcome == ArchiveResult::Outcome::Received) == received)
            list << DataSources::remoteFileName(r.address).chopped(3); // without .gz
    }
    return list;
}

void runToEnd(SourceRun &run, const DownloadRequest &request, RunOutcome &outcome, int timeoutMs)
{
    run.start(request);
    if (!QTest::qWaitFor([&] { return !run.isRunning(); }, timeoutMs))
        qWarning("run did not end");
    outcome.failureKind = run.failure();
}
