#pragma once

#include <QString>
#include <QtGlobal>

#include <memory>

class QIODevice;

// The packings of Compact RINEX other than gzip, as older and other networks' archives keep
// it: compress(1) (".Z"), bzip2 (".bz2") and a zip of one file. Read through libarchive as a
// stream, a block at a time, so that nothing is unpacked to disk or held whole in memory.
// gzip has its own reader (rinex/GzipReader.h).
class PackedReader
{
public:
    enum class Packing { None, Compress, Bzip2, Zip };

    // The packing the device's first bytes show (the device is not advanced).
    static Packing sniff(QIODevice &device);

    PackedReader(QIODevice &source, Packing packing);
    ~PackedReader();
    PackedReader(const PackedReader &) = delete;
    PackedReader &operator=(const PackedReader &) = delete;

    // Up to maxSize bytes of the unpacked content; 0 at its end, -1 on a fault (errorString()).
    qint64 read(char *data, qint64 maxSize);
    QString errorString() const { return m_error; }

private:
    qint64 fail(const QString &why);

    struct State;
    std::unique_ptr<State> m_state;
    Packing m_packing;
    QString m_error;
    bool m_finished = false;
};
