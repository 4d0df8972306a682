#pragma once

#include <QFile>
#include <QIODevice>

#include <memory>

namespace Rinex {

// A read-only sequential device giving the inflated content of a gzip stream (several members
// one after the other are concatenated), so that ".gz" files are read without unpacking them
// to disk or memory. A damaged or cut stream ends the reading with an error string set; zero
// bytes after a complete member are block padding, as gzip(1) takes them. The one gzip
// reader of the program: RINEX and Compact RINEX input, rover files and downloaded archives.
class GzipReader : public QIODevice
{
public:
    explicit GzipReader(QIODevice *source);
    ~GzipReader() override;

    bool isSequential() const override { return true; }
    // A sequential device counts as ended once its buffer is empty; this one has more until
    // the compressed input is used up.
    bool atEnd() const override { return (m_finished || m_failed) && QIODevice::bytesAvailable() == 0; }
    bool failed() const { return m_failed; }
    // Members inflated to their end so far; a whole stream has at least one.
    int members() const { return m_members; }

    // Whether the device starts with the gzip magic bytes (the device is not advanced).
    static bool looksGzipped(QIODevice *device);

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    struct State;
    QIODevice *m_source;
    std::unique_ptr<State> m_state;
    bool m_finished = false;
    bool m_failed = false;
    int m_members = 0;
};

// A file opened for reading, through GzipReader when its content is gzip. Throws Error (in
// Japanese, naming the file) when it cannot be opened.
class InputFile
{
public:
    explicit InputFile(const QString &path);
    QIODevice *device() { return m_gzip ? static_cast<QIODevice *>(m_gzip.get()) : &m_file; }

private:
    QFile m_file;
    std::unique_ptr<GzipReader> m_gzip;
};

} // namespace Rinex
