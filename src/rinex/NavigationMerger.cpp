/*
 * Reads all input files into memory, skips records whose identity() was already seen, sorts the
 * rest and writes them behind the first file's header. Nothing is written until every input has
 * been read, so an unreadable or mismatched file leaves the output device untouched.
 */
#include "rinex/NavigationMerger.h"

#include "rinex/GzipReader.h"
#include "rinex/NavReader.h"
#include "core/Error.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>

namespace Rinex {

NavMergeResult NavigationMerger::merge(const QStringList &paths, QIODevice *out)
{
    if (paths.isEmpty())
        throw Error(QStringLiteral("つなぐファイルがありません。"));
    NavHeader base;
    QList<NavRecord> records;
    QSet<QByteArray> seen;
    NavMergeResult result;
    for (const QString &path : paths) {
        InputFile file(path);
        NavReader reader(file.device(), QFileInfo(path).fileName());
        const NavHeader &header = reader.readHeader();
        // Only the major version must agree, so minor versions may differ. RINEX 2 records carry
        // just a PRN, so there the system must agree too, or satellites would end up under the
        // wrong system.
        if (records.isEmpty() && base.lines.isEmpty()) {
            // A copy, because header refers into a reader that ends with this loop pass.
            base = header;
        } else if (header.major() != base.major()
            || (base.major() == 2 && header.recordSystem() != base.recordSystem())) {
            throw Error(QStringLiteral("%1 は航法データの種類か RINEX のバージョンが %2 と異なるため、つなげません。")
                            .arg(QFileInfo(path).fileName(), QFileInfo(paths.first()).fileName()));
        }
        NavRecord record;
        while (reader.next(&record)) {
            const QByteArray key = record.identity();
            if (seen.contains(key)) {
                ++result.duplicatesSkipped;
                continue;
            }
            seen.insert(key);
            records.append(record);
        }
    }
    // Stable, so records of one satellite and epoch, such as different messages, keep the order
    // they were read in.
    std::stable_sort(records.begin(), records.end(), [](const NavRecord &a, const NavRecord &b) {
        const qint64 ta = a.time.ticks();
        const qint64 tb = b.time.ticks();
        if (ta != tb)
            return ta < tb;
        return a.satellite < b.satellite;
    });
    QByteArray text;
    for (const QByteArray &l : base.lines)
        text += l + '\n';
    for (const NavRecord &r : records) {
        if (!r.marker.isEmpty())
            text += r.marker + '\n';
        for (const QByteArray &l : r.lines)
            text += l + '\n';
        if (text.size() > (1 << 20)) {
            if (out->write(text) != text.size())
                throw Error(QStringLiteral("書き込みに失敗しました: %1").arg(out->errorString()));
            text.clear();
        }
    }
    if (out->write(text) != text.size())
        throw Error(QStringLiteral("書き込みに失敗しました: %1").arg(out->errorString()));
    result.recordsWritten = records.size();
    return result;
}

} // namespace Rinex
