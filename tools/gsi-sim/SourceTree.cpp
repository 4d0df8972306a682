/*
 * Writes a folder of simulated GNSS archives for a file server to offer. writeSourceTree walks
 * sources, stations and days, asks sourceTreePath for the relative name, and skips names that
 * match the missing patterns before any content is generated. The hourly source gets 24 gzip and
 * 24 tar.gz files per station and day, while the daily sources get one observation file plus their
 * navigation kinds. Output goes through writeFile or writeTarGz, which create folders as needed.
 * An unknown source, an unknown station or a failed write ends the run with -1, and files already
 * written stay in place.
 */
#include "SourceTree.h"

#include "HourlyRinex.h"
#include "Rinex.h"
#include "StationTable.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <archive.h>
#include <archive_entry.h>

namespace GsiSim {

namespace {

const QString Hourly = QStringLiteral("gsi-sftp-4.01");

// An empty result marks an unknown source; writeSourceTree tests for it before it builds any path.
QString folderOf(const QString &source)
{
    if (source == Hourly)
        return QStringLiteral("GRJE_4.01");
    if (source == u"gsi-sftp-3.02")
        return QStringLiteral("GRJE_3.02");
    if (source == u"gsi-sftp-2.11")
        return QStringLiteral("GR_2.11");
    return {};
}

QStringList navigationKinds(const QString &source)
{
    if (source == Hourly)
        return { QStringLiteral("N") };
    if (source == u"gsi-sftp-3.02")
        return { QStringLiteral("n"), QStringLiteral("g"), QStringLiteral("l"), QStringLiteral("q") };
    return { QStringLiteral("n"), QStringLiteral("g") };
}

// QSaveFile writes to a temporary file and puts it at path on commit, so a failed or short write
// leaves an earlier file there untouched. The result of mkpath is not tested, because a missing
// folder makes open fail and that error is reported.
bool writeFile(const QString &path, const QByteArray &bytes, QString *error)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit())
        return true;
    *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
    return false;
}

// Padding keeps the name fields at fixed width: 2005 gives "05" and 5 January gives "005".
QString twoDigitYear(const QDate &day) { return QString::number(day.year() % 100).rightJustified(2, u'0'); }
QString dayCode(const QDate &day) { return QString::number(day.dayOfYear()).rightJustified(3, u'0'); }

} // namespace

bool writeTarGz(const QString &path, const QString &memberName, const QByteArray &content, qint64 mtime, QString *error)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    struct archive *a = archive_write_new();
    // Restricted pax stays with plain ustar headers unless an entry needs an extension, such as a
    // long or non-ASCII name.
    archive_write_set_format_pax_restricted(a);
    archive_write_add_filter_gzip(a);
    bool ok = archive_write_open_filename(a, QFile::encodeName(path).constData()) == ARCHIVE_OK;
    if (ok) {
        struct archive_entry *entry = archive_entry_new();
        archive_entry_set_pathname(entry, memberName.toUtf8().constData());
        // The size has to be set before the header is written, since tar stores it ahead of the
        // data.
        archive_entry_set_size(entry, la_int64_t(content.size()));
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_perm(entry, 0644);
        archive_entry_set_mtime(entry, time_t(mtime), 0);
        ok = archive_write_header(a, entry) == ARCHIVE_OK
            && archive_write_data(a, content.constData(), size_t(content.size())) == la_ssize_t(content.size());
        archive_entry_free(entry);
    }
    // The message belongs to the archive object, so it is copied before archive_write_free
    // releases it.
    if (!ok)
        *error = QStringLiteral("cannot write %1: %2").arg(path, QString::fromUtf8(archive_error_string(a)));
    // The close call stands first in the expression so that it runs even when ok is already false.
    // It also flushes the remaining compressed data, so its result counts towards success.
    ok = archive_write_close(a) == ARCHIVE_OK && ok;
    archive_write_free(a);
    // A partly written archive is removed rather than left for the server to offer.
    if (!ok)
        QFile::remove(path);
    return ok;
}

QString sourceTreePath(const QString &source, const QString &station, const QDate &day, int hour, const QString &kind)
{
    const QString folder = QStringLiteral("data/%1/%2/%3/").arg(folderOf(source)).arg(day.year()).arg(dayCode(day));
    const QString stem = station.toLower() + dayCode(day);
    // The hour becomes a letter, 0 to 'a' and 23 to 'x'. Station 0001 on day 105 of 2026 at hour 3
    // gives "0001105d.26d.gz", and the daily form below gives "00011050.26o.gz".
    if (source == Hourly) {
        const QString name = stem + QChar(u'a' + hour) + u'.' + twoDigitYear(day) + kind;
        return folder + name + (kind == u"N" ? QStringLiteral(".tar.gz") : QStringLiteral(".gz"));
    }
    return folder + stem + QStringLiteral("0.") + twoDigitYear(day) + kind + QStringLiteral(".gz");
}

int writeSourceTree(const SourceTreeOptions &options, QString *error)
{
    const StationTable &table = StationTable::instance();
    const QDir root(options.folder);
    int written = 0;
    auto skip = [&](const QString &relative) { return options.missing.matches(relative.section(u'/', -1)); };
    for (const QString &source : options.sources) {
        if (folderOf(source).isEmpty()) {
            *error = QStringLiteral("unknown source %1").arg(source);
            return -1;
        }
        for (const QString &id : options.stations) {
            const Station *station = table.find(id);
            if (!station) {
                *error = QStringLiteral("unknown station %1").arg(id);
                return -1;
            }
            for (const QDate &day : options.days) {
                if (source == Hourly) {
                    for (int hour = 0; hour < 24; ++hour) {
                        // The time is 4500 s after the start of the hour, a quarter of an hour
                        // after it ends: hour 3 is stamped 04:15 UTC.
                        const qint64 mtime = QDateTime(day, QTime(hour, 0), Qt::UTC).toSecsSinceEpoch() + 4500;
                        const QString obs = sourceTreePath(source, id, day, hour, QStringLiteral("d"));
                        if (!skip(obs)) {
                            const QString name = QFileInfo(obs).completeBaseName();
                            const QByteArray gz = gzipMember(
                                simulatedHourlyCompactRinex(id, day, hour), name.toLatin1(), quint32(mtime));
                            if (!writeFile(root.filePath(obs), gz, error))
                                return -1;
                            ++written;
                        }
                        const QString nav = sourceTreePath(source, id, day, hour, QStringLiteral("N"));
                        if (!skip(nav)) {
                            // Chopping the seven characters of ".tar.gz" leaves the member name,
                            // such as "0001105d.26N".
                            const QString member = QFileInfo(nav).fileName().chopped(7);
                            if (!writeTarGz(
                                    root.filePath(nav), member, simulatedHourlyNavigation(id, day, hour), mtime, error))
                                return -1;
                            ++written;
                        }
                    }
                    continue;
                }
                // With nothing skipped, a station and day yields five files for gsi-sftp-3.02 and
                // three for gsi-sftp-2.11, so together with the 48 hourly ones the three sources
                // give 56.
                QStringList kinds { QStringLiteral("o") };
                kinds << navigationKinds(source);
                for (const QString &kind : std::as_const(kinds)) {
                    const QString path = sourceTreePath(source, id, day, 0, kind);
                    if (skip(path))
                        continue;
                    const QByteArray text = kind == u"o" ? observationFile(*station, day.year(), day.dayOfYear(), 0)
                                                         : navigationFile(*station, day.year(), day.dayOfYear(), 0);
                    const QString name = QFileInfo(path).completeBaseName();
                    // Daily files are stamped 00:15 UTC on the following day, a quarter of an hour
                    // after their data ends.
                    const quint32 mtime = quint32(QDateTime(day.addDays(1), QTime(0, 15), Qt::UTC).toSecsSinceEpoch());
                    if (!writeFile(root.filePath(path), gzipMember(text, name.toLatin1(), mtime), error))
                        return -1;
                    ++written;
                }
            }
        }
    }
    return written;
}

} // namespace GsiSim
