#pragma once

#include "core/DownloadTypes.h"

#include <QObject>
#include <QString>

// What a run of a data source tells as it goes, the same for the run itself (SourceRun) and
// for the job that runs it for the window and kijun-cli (FetchJob, which passes on what its
// engine tells). The signals come on the thread that owns the object.
class RunSignals : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

Q_SIGNALS:
    void logLine(const QString &text, LogColour colour);
    // One file (or classic archive) has ended, however it ended.
    void archiveFinished(const ArchiveResult &result);
    // A file's transfer begins ("0223 観測データ 15時 (0223105f.26d.gz)"), for a face that shows
    // the file under way.
    void fileStarted(const QString &text);
    // Files done (arrived, failed or already there) of the files planned, and the bytes that
    // arrived so far; for a classic range, days.
    void progress(int done, int planned, qint64 bytes);
    // An SFTP server's key is not trusted yet; the run waits for answerHostKey().
    void hostKeyQuestion(const QString &host, const QString &fingerprint);
    void finished();
    void failed(const QString &errorText);
};
