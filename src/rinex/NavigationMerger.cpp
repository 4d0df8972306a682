/*
 * Collects the records of several navigation files, drops repeats and writes the rest sorted
 * behind the first file's header. add() runs once per file and turns each new record into finished
 * output text with a small sort key, so write() only has to sort and copy. The set of identities
 * lasts across calls of add(), which is how a record repeated in a later file is recognised.
 * merge() does the whole sequence for a list of paths.
 */
#include "rinex/NavigationMerger.h"

#include "rinex/GzipReader.h"
#include "core/Error.h"

#include <QFileInfo>

#include <algorithm>
#include <memory>

namespace Rinex {

void NavigationMerger::add(QIODevice *device, const QString &name)
{
    // Declared before the reader, which keeps a pointer to it, so that it is destroyed after the
    // reader.
    std::unique_ptr<GzipReader> gzip;
    if (GzipReader::looksGzipped(device))
        gzip = std::make_unique<GzipReader>(device);
    NavReader reader(gzip ? gzip.get() : device, name);
    const NavHeader &header = reader.readHeader();
    if (!m_any) {
        // Reached only once a header has been read, so a file that fails there does not become the
        // base.
        m_base = header;
        m_firstName = name;
        m_any = true;
    } else if (header.major() != m_base.major()
        || (m_base.major() == 2 && header.recordSystem() != m_base.recordSystem())) {
        // Only the major version counts: 3.02 and 3.04 can be joined. RINEX 2 files must also
        // agree in system, because their records carry a bare number and satellite 1 of GPS and of
        // GLONASS would look alike.
        throw Error(QStringLiteral("%1 は航法データの種類か RINEX のバージョンが %2 と異なるため、つなげません。")
                        .arg(name, m_firstName));
    }
    // One record read again and again: a duplicate (most of every hour after the first)
    // costs no allocation.
    NavRecord record;
    while (reader.next(&record)) {
        record.identity(&m_key);
        const qsizetype seen = m_seen.size();
        // A new key shares its buffer with m_key. The next identity() call detaches m_key before
        // writing, so the key in the set does not change.
        m_seen.insert(m_key); // one look-up: a key already there is left as it is
        if (m_seen.size() == seen) {
            ++m_duplicates;
            continue;
        }
        Kept kept { record.time.ticks(), 0, {} };
        // Packs the three characters with the first one highest: "G02" becomes 0x473032, below
        // "G10" (0x473130) and "R01" (0x523031). uchar keeps a character above 127 from spreading
        // its sign bit.
        for (const char c : std::as_const(record.satellite))
            kept.satellite = kept.satellite << 8 | uchar(c);
        qsizetype size = record.marker.isEmpty() ? 0 : record.marker.size() + 1;
        for (const QByteArray &l : std::as_const(record.lines))
            size += l.size() + 1;
        kept.text.reserve(size);
        if (!record.marker.isEmpty())
            kept.text.append(record.marker).append('\n');
        for (const QByteArray &l : std::as_const(record.lines))
            kept.text.append(l).append('\n');
        m_records.append(std::move(kept));
    }
}

NavMergeResult NavigationMerger::write(QIODevice *out)
{
    if (!m_any)
        throw Error(QStringLiteral("つなぐファイルがありません。"));
    // Stable, so that records with the same epoch and satellite, such as two message types, stay
    // in the order they were added.
    std::stable_sort(m_records.begin(), m_records.end(), [](const Kept &a, const Kept &b) {
        if (a.ticks != b.ticks)
            return a.ticks < b.ticks;
        return a.satellite < b.satellite;
    });
    constexpr qsizetype FlushSize = 1 << 20;
    QByteArray text;
    text.reserve(FlushSize + 64 * 1024);
    const auto line = [&text](const QByteArray &l) {
        text.append(l);
        text.append('\n');
    };
    for (const QByteArray &l : std::as_const(m_base.lines))
        line(l);
    for (const Kept &r : std::as_const(m_records)) {
        text.append(r.text);
        if (text.size() > FlushSize) {
            // A short write counts as a failure, since the rest would be missing from the file.
            if (out->write(text) != text.size())
                throw Error(QStringLiteral("書き込みに失敗しました: %1").arg(out->errorString()));
            text.clear();
        }
    }
    // Writes what is left below the flush size, which is also the header when there are no
    // records.
    if (out->write(text) != text.size())
        throw Error(QStringLiteral("書き込みに失敗しました: %1").arg(out->errorString()));
    NavMergeResult result;
    result.recordsWritten = m_records.size();
    result.duplicatesSkipped = m_duplicates;
    return result;
}

NavMergeResult NavigationMerger::merge(const QStringList &paths, QIODevice *out)
{
    if (paths.isEmpty())
        throw Error(QStringLiteral("つなぐファイルがありません。"));
    NavigationMerger merger;
    for (const QString &path : paths) {
        // Lives for one pass: add() has read the device to its end when it returns, so one input
        // at a time is held.
        InputFile file(path);
        merger.add(file.device(), QFileInfo(path).fileName());
    }
    return merger.write(out);
}

} // namespace Rinex
