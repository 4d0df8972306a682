#pragma once

#include <QString>
#include <QTemporaryFile>

#include <memory>

class GzipInflater;

// A file as it arrives over the network: written under a temporary name beside its target
// and renamed into place only when whole, so that a cut transfer never leaves a file that
// looks complete. A gzip file is unpacked on the way (through the one gzip inflater), so an
// archive never lands on disk only to be read back and deleted. A cap holds for what
// arrives and for what is stored: a small archive may unpack to anything.
//
// Used by one thread at a time: the SFTP worker fills it and hands it to the session,
// which renames it into place. Dropped without commit(), the temporary file goes with it.
class IncomingFile
{
public:
    IncomingFile(const QString &targetFile, qint64 maxBytes, bool gunzip);
    ~IncomingFile();
    IncomingFile(const IncomingFile &) = delete;
    IncomingFile &operator=(const IncomingFile &) = delete;

    // Creates the temporary file; false (writeFailed()) when it cannot be.
    bool open();
    // Takes the next bytes as they arrive; false once the file cannot go on (too large,
    // damaged, or the disk refused).
    bool write(const char *data, qint64 size);
    // Starts again from nothing (the same temporary file, emptied).
    bool restart();
    // Renames the file into place; false (writeFailed()) when that fails.
    bool commit();
    // Removes what was written; later writes fail.
    void discard();

    // Bytes that arrived (before unpacking).
    qint64 received() const { return m_received; }
    bool tooLarge() const { return m_tooLarge; }
    bool damaged() const { return m_damaged; }
    bool writeFailed() const { return m_writeFailed; }
    // For gzip: the data so far stops inside a member, or holds none.
    bool unfinished() const;
    QString errorString() const { return m_error; }

private:
    bool store(const char *data, qint64 size);
    bool writeFailure(const QString &text);

    QString m_target;
    qint64 m_maxBytes = 0;
    bool m_gunzip = false;
    std::unique_ptr<QTemporaryFile> m_file; // none once committed
    std::unique_ptr<GzipInflater> m_inflater;
    qint64 m_received = 0;
    qint64 m_unpacked = 0;
    bool m_tooLarge = false;
    bool m_damaged = false;
    bool m_writeFailed = false;
    QString m_error;
};
