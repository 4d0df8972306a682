#pragma once

#include <QFile>
#include <QIODevice>

#include <memory>

namespace Rinex {

// A read-only sequential device giving the inflated content of a gzip stream (several members
// one after the other are concatenated), so that ".gz" files are read without unpacking them
// to disk or memory. A damaged stream ends the reading with an error string set.
class GzipReader : public QIODevice
{
public:
    explicit GzipReader(QIODevice *source);
    ~GzipReader() override;

    bool isSequential() const override { return true; }
    bool failed() const { return m_failed; }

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
