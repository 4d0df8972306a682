#pragma once

#include "sources/SourceRun.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

struct DownloadRequest;

// What one SourceRun said and did, taken from its signals.
struct RunOutcome
{
    QStringList lines;
    QList<LogColour> colours;
    QList<ArchiveResult> results;
    QString failure; // the text of failed()
    SourceRun::Failure failureKind = SourceRun::Failure::None;
    bool finished = false;
    QStringList questions; // "host fingerprint" of each host-key question
    QList<QPair<int, int>> progress; // done, planned

    // Takes what the run says from now on; a host-key question is noted, not answered.
    void follow(SourceRun &run);
    // The first line that starts with start (empty: none).
    QString line(const QString &start) const;
    // The names of the files received (or not), without their .gz.
    QStringList names(bool received) const;
};

// Starts the request on a run that outcome follows and waits up to timeoutMs for its end
// (a run that does not end is a warning, and the outcome as far as it came).
void runToEnd(SourceRun &run, const DownloadRequest &request, RunOutcome &outcome, int timeoutMs = 120000);
