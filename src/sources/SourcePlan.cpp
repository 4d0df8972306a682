/*
 * Turns a source, its days and a time window into numbered groups of files, and answers what each
 * group fetches, what it is saved as and whether it is already there. The constructor fixes the
 * kinds and each day's file slots, and setStations() adds the stations. A group number is then
 * split by division into day, station and kind, so those lists must not change while numbers are
 * in use. The publication times are worked out from the slots alone, without stations.
 */
#include "sources/SourcePlan.h"

#include "download/ArchiveExtractor.h"

#include <QDateTime>
#include <QDir>
#include <QUrl>

// The range must hold at least one day, since days.first() is read unchecked. The expanded
// addresses are thrown away; only the error matters, so a placeholder station and hour will do.
SourcePlan::SourcePlan(const DataSource &source, const QList<QDate> &days, int window)
    : m_source(source)
    , m_days(days)
    , m_window(window)
{
    // An unknown token is refused here, before anything is fetched.
    DataSources::expand(source.observationTemplate, QStringLiteral("0000"), days.first(), u'a', window);
    for (const QString &navigation : source.navigationTemplates)
        DataSources::expand(navigation, QStringLiteral("0000"), days.first(), u'a', window);

    m_jobs = { { QStringLiteral("o"), source.observationTemplate } };
    for (auto it = source.navigationTemplates.cbegin(); it != source.navigationTemplates.cend(); ++it) {
        // GPS navigation first, as the classic run fetches o then n.
        const bool gps = it.key() == u"n" || it.key() == u"N";
        // Index 1 is right behind the observation job: kinds met as g, then n end up as o, n, g.
        m_jobs.insert(gps ? 1 : m_jobs.size(), { it.key(), it.value() });
    }
    // One entry per day, in the order of m_days, because files() looks it up by dayOf().
    for (const QDate &day : days)
        m_daySlots << DataSources::fileSlots(source, day, window);
}

// Needed before any group number is split: dayOf() and stationOf() divide by the station count.
void SourcePlan::setStations(const QList<StationRef> &stations) { m_stations = stations; }

QString SourcePlan::address(int group, int file) const
{
    const DataSources::FileSlot &slot = files(group).at(file);
    return DataSources::expand(
        m_jobs.at(jobOf(group)).addressTemplate, station(group).id, slot.gpsDay, slot.hour, m_window);
}

QString SourcePlan::label(int group, int file) const
{
    const DataSources::FileSlot &slot = files(group).at(file);
    // A negative jstHour means the file has no hour to show, so the day names it.
    if (slot.jstHour >= 0)
        return QStringLiteral("%1時").arg(slot.jstHour);
    return slot.gpsDay.toString(QStringLiteral("yyyy/MM/dd"));
}

SourcePlan::Target SourcePlan::target(const QString &address)
{
    // Plain gzip is unpacked on the way; navigation tars stay as they arrived, for the step
    // that unpacks them safely.
    const QString remote = DataSources::remoteFileName(QUrl(address).path());
    Target target;
    // A .tar.gz name also ends with .gz, so it has to be ruled out by itself. Without an extracted
    // name the file keeps its remote one.
    target.gunzip = remote.endsWith(QLatin1String(".gz"), Qt::CaseInsensitive)
        && !remote.endsWith(QLatin1String(".tar.gz"), Qt::CaseInsensitive)
        && !ArchiveExtractor::extractedName(remote).isEmpty();
    target.fileName = target.gunzip ? ArchiveExtractor::extractedName(remote) : remote;
    return target;
}

int SourcePlan::plannedFiles() const
{
    int planned = 0;
    for (const StationRef &station : m_stations) {
        if (!DataSources::isSafeStationId(station.id))
            continue;
        // Two usable stations, one day of 3 slots and 2 kinds make 2 × 3 × 2 = 12 files. Groups
        // already whole count too.
        for (const QList<DataSources::FileSlot> &files : m_daySlots)
            planned += int(files.size() * m_jobs.size());
    }
    return planned;
}

QStringList SourcePlan::windowFiles(int group, WindowFiles::Format format) const
{
    return WindowFiles::names(station(group).id, date(group), nameWindow(), kind(group), format);
}

bool SourcePlan::isWhole(int group, const QString &saveFolder, WindowFiles::Format format) const
{
    const QString &id = station(group).id;
    if (!WindowFiles::allComplete(saveFolder, id, date(group), nameWindow(), kind(group), format))
        return false;
    // A window joined from fewer hours than it has is fetched again for the rest.
    const QList<DataSources::FileSlot> &hours = files(group);
    // Only hourly observations are measured by time span; for the rest, complete files are enough.
    if (m_source.split != DataSource::Split::Hourly || kind(group) != u"o" || hours.isEmpty())
        return true;
    const auto startOf = [](const DataSources::FileSlot &slot) {
        return QDateTime(slot.gpsDay, QTime(slot.hour.unicode() - u'a', 0), Qt::UTC);
    };
    const QString path = QDir(saveFolder).filePath(windowFiles(group, format).first());
    // The span ends an hour after the last slot starts: slots a to c must cover 00:00 to 03:00
    // UTC.
    return WindowFiles::coversSpan(path, startOf(hours.first()), startOf(hours.last()).addSecs(3600));
}

QDate SourcePlan::crossesInto(const QDate &day) const
{
    if (m_source.split == DataSource::Split::WindowDigit)
        return {};
    const QList<DataSources::FileSlot> hours = DataSources::windowHours(day, m_window);
    if (hours.last().gpsDay == day)
        return {};
    return hours.last().gpsDay;
}

QDateTime SourcePlan::publishedAt(const DataSource &source, const DataSources::FileSlot &slot)
{
    // Hour x starts at 23:00, so its file is out at 00:00 of the next day.
    if (source.split == DataSource::Split::Hourly)
        return QDateTime(slot.gpsDay, QTime(slot.hour.unicode() - u'a', 0), Qt::UTC).addSecs(3600);
    return QDateTime(slot.gpsDay.addDays(1), QTime(0, 0), Qt::UTC);
}

QStringList SourcePlan::notYetPublished(const QDateTime &nowUtc) const
{
    QStringList lines;
    const bool hourly = m_source.split == DataSource::Split::Hourly;
    for (const QList<DataSources::FileSlot> &daySlots : m_daySlots) {
        int pending = 0;
        QDateTime firstPending;
        for (const DataSources::FileSlot &slot : daySlots) {
            const QDateTime end = publishedAt(m_source, slot);
            if (end <= nowUtc)
                continue;
            // Only the first pending slot sets this, and the subtraction leads from its end back
            // to its start.
            if (!pending++)
                firstPending = end.addSecs(hourly ? -3600 : -24 * 3600);
        }
        if (!pending)
            continue;
        if (hourly) {
            // The date is read after the shift as well: 16:00 UTC becomes 1時 of the next day.
            const QDateTime japan = firstPending.addSecs(9 * 3600);
            lines << QStringLiteral("%1 %2時 (日本時間) からの %3 時間分はまだ公開されていないため、取得できません。"
                                    "1 時間ごとのファイルは、その時間が終わってから公開されます。")
                         .arg(japan.date().toString(QStringLiteral("yyyy/MM/dd")))
                         .arg(japan.time().hour())
                         .arg(pending);
        } else {
            lines << QStringLiteral("%1 (GPS 時刻) のファイルは、その日が終わってから公開されるため、まだありません。")
                         .arg(firstPending.date().toString(QStringLiteral("yyyy/MM/dd")));
        }
    }
    return lines;
}
