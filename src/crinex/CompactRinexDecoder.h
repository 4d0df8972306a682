#pragma once

#include <QIODevice>
#include <QString>

#include <memory>

// Compact RINEX (Hatanaka compression) back to RINEX observation text: version 1.0 of the
// compact format, holding RINEX 2, and versions 3.0 and 3.1 (3.0 with the picoseconds of
// RINEX 4.02's epochs), holding RINEX 3 or 4.
//
// The decoder streams: it holds one line of input, one epoch's output and the arcs of the
// satellites of the epoch just before, so its memory does not grow with the file. Input may
// be plain, gzip, compress (.Z), bzip2 or a zip of one file (recognised by its first bytes).
//
// Every fault in the input ends the decoding with an Error (src/core/Error.h) whose Japanese
// text names the line: damage is refused, never skipped over, so that a decoding that
// succeeds is the whole file as well-formed RINEX (src/crinex/README.md).
namespace CompactRinexDecoder {

struct Summary
{
    // RINEX version of the content, e.g. "2.11", "3.04", "4.00".
    QString rinexVersion;
    // Observation epochs written (event records not counted).
    qint64 epochs = 0;
    // Event records (flags 2 to 5) passed through.
    qint64 events = 0;
};

// Decodes the compact text read from input into output. Throws Error for malformed or
// cut-off input and for a failed read or write; output then holds an unfinished text.
Summary decode(QIODevice &input, QIODevice &output);

// The decoded text of the compact text read from input, made as it is read: a reader of the
// RINEX text takes it without a decoded file ever being written, in the decoder's memory. A
// fault of the input ends the reading early (as the end would look to a reader): failed()
// and error() then tell it, with the text decode() would have thrown. Sequential, read-only,
// opened when made; input must stay open while it is read.
class Reader : public QIODevice
{
public:
    explicit Reader(QIODevice *input);
    ~Reader() override;

    bool isSequential() const override { return true; }
    bool atEnd() const override { return (m_finished || m_failed) && QIODevice::bytesAvailable() == 0; }
    bool failed() const { return m_failed; }
    const QString &error() const { return m_error; }

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    struct State;
    std::unique_ptr<State> m_state;
    bool m_finished = false;
    bool m_failed = false;
    QString m_error;
};

// Decodes the file at inputPath into outputPath. The RINEX text is written under a
// temporary name and renamed only when whole: on any failure outputPath is left as it was.
// Throws Error with the reason.
Summary decodeFile(const QString &inputPath, const QString &outputPath);

// The RINEX name of a compact file: ".crx" becomes ".rnx", ".YYd" becomes ".YYo", a
// trailing ".gz", ".Z", ".bz2" or ".zip" is dropped, and the letter case of the replaced letters is kept
// ("AJAC3550.21D" gives "AJAC3550.21O"). Empty when the name is none of these.
QString decodedName(const QString &compactName);

} // namespace CompactRinexDecoder
