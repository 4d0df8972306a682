/*
 * Turns a station, date, window digit and kind into file names and judges whether such files on
 * disk can be kept. allComplete gets its names from names and hands each path to isComplete, which
 * reads the version line, the header and one record. coversSpan goes through the epochs of an
 * observation file and looks for long gaps. In both checks a file that can't be opened, or an
 * Error from a reader, counts as false.
 */
#include "sources/WindowFiles.h"

#include "rinex/NavReader.h"
#include "rinex/ObsReader.h"
#include "rinex/RinexNames.h"
#include "core/Error.h"

#include <QDir>
#include <QFile>

namespace WindowFiles {

bool parseFormat(const QString &text, Format *format)
{
    // Blanks around the text and letter case don't matter. On an unknown text *format keeps its
    // value, so a caller's default survives.
    const QString value = text.trimmed().toLower();
    if (value == u"as-served")
        *format = Format::AsDelivered;
    else if (value == u"3.02")
        *format = Format::Rinex3;
    else if (value == u"2.11")
        *format = Format::Rinex2;
    else
        return false;
    return true;
}

QString formatText(Format format)
{
    switch (format) {
    case Format::Rinex3:
        return QStringLiteral("3.02");
    case Format::Rinex2:
        return QStringLiteral("2.11");
    case Format::AsDelivered:
        break;
    }
    return QStringLiteral("as-served");
}

QString formatLabel(Format format)
{
    return format == Format::AsDelivered ? QStringLiteral("配信のまま") : QStringLiteral("RINEX ") + formatText(format);
}

QStringList names(const QString &stationId, const QDate &date, int window, const QString &kind, Format format)
{
    Rinex::EpochTime day;
    day.year = date.year();
    day.month = date.month();
    day.day = date.day();
    // The session must be one digit, so the window is clamped: 12 gives '9' and -1 gives '0'.
    const QChar session = QChar(u'0' + char16_t(qBound(0, window, 9)));
    QString types;
    if (kind == u"o")
        types = QStringLiteral("o");
    else if (kind == u"N")
        types = format == Format::Rinex2 ? QStringLiteral("ng") : QStringLiteral("p");
    else
        types = kind.left(1);
    QStringList result;
    for (QChar type : std::as_const(types))
        result << Rinex::classicName(stationId, day, session, type);
    return result;
}

bool isComplete(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    double version = 0;
    char type = ' ';
    char system = ' ';
    // The version line has already been consumed here, so the file goes back to its start for the
    // reader, which parses the header from the first line.
    if (!Rinex::readVersionLine(file.readLine(200), &version, &type, &system) || !file.seek(0))
        return false;
    // A file cut short by an interruption ends inside its header or before its first
    // record; one that ends inside a later record still reads its first one, which is why
    // the joining step writes under a temporary name and renames only when whole.
    try {
        if (type == 'O') {
            Rinex::ObsReader reader(&file, path);
            reader.readHeader();
            Rinex::ObsEpoch epoch;
            return reader.next(&epoch);
        }
        Rinex::NavReader reader(&file, path);
        reader.readHeader();
        Rinex::NavRecord record;
        return reader.next(&record);
    } catch (const Error &) {
        return false;
    }
}

bool coversSpan(const QString &path, const QDateTime &from, const QDateTime &to)
{
    // A missing hourly file leaves an hour without epochs; 50 minutes tells it apart from
    // the few missed epochs of an ordinary hour.
    constexpr qint64 Slack = 50LL * 60 * Rinex::EpochTime::TicksPerSecond;
    // Date and clock fields are taken as they stand, without a time zone conversion, so both ends
    // must already be in the time scale of the file's epochs.
    const auto ticksOf = [](const QDateTime &time) {
        Rinex::EpochTime t;
        const QDate d = time.date();
        const QTime c = time.time();
        t.year = d.year();
        t.month = d.month();
        t.day = d.day();
        t.hour = c.hour();
        t.minute = c.minute();
        t.secondTicks = qint64(c.second()) * Rinex::EpochTime::TicksPerSecond;
        return t.ticks();
    };
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    try {
        Rinex::ObsReader reader(&file, path);
        reader.readHeader();
        // Starting from the window's begin makes a missing first hour count as a gap too.
        qint64 last = ticksOf(from);
        Rinex::ObsEpoch epoch;
        while (reader.next(&epoch)) {
            if (!epoch.hasTime || epoch.isEvent())
                continue;
            const qint64 now = epoch.time.ticks();
            // With epochs up to 00:59:30, a next one at 02:00:00 is 60.5 minutes on and fails; one
            // at 01:30:00 passes.
            if (now - last > Slack)
                return false;
            // An epoch earlier than the last one must not move the mark back, or the next gap
            // would look longer.
            last = qMax(last, now);
        }
        return ticksOf(to) - last <= Slack;
    } catch (const Error &) {
        return false;
    }
}

bool allComplete(
    const QString &folder, const QString &stationId, const QDate &date, int window, const QString &kind, Format format)
{
    const QStringList files = names(stationId, date, window, kind, format);
    for (const QString &name : files) {
        if (!isComplete(QDir(folder).filePath(name)))
            return false;
    }
    // An empty kind yields no names; without this test it would count as complete.
    return !files.isEmpty();
}

} // namespace WindowFiles
