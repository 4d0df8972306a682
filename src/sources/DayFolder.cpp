/*
 * Turns the file names of a server's folder listing into an inventory of stations, kinds and hours
 * for one GPS day. The constructor cuts each address template at its last slash and makes the file
 * part a row of parts with the day's tokens filled in. Each name given to add is matched against
 * those rows, and the first row that fits records it as a bit, with its size if told. The queries
 * read these records, so they know only names added before. A time window can span two GPS days,
 * which is why presence works on several folders.
 */
#include "sources/DayFolder.h"

#include "sources/DataSources.h"

#include <QUrl>

#include <algorithm>

namespace {

// The folder part and the file part of an address template.
QPair<QString, QString> splitTemplate(const QString &addressTemplate)
{
    // Without a slash the index is -1: the folder part is then empty and the whole template is the
    // file part. The callers take an empty folder as one that cannot be listed.
    const qsizetype slash = addressTemplate.lastIndexOf(u'/');
    return { addressTemplate.left(slash + 1), addressTemplate.mid(slash + 1) };
}

// Whether the folder varies among the files of one day, through a station, hour or window token.
bool dependsOnFile(const QString &folderTemplate)
{
    for (const char *token : { "%s", "%S", "%H", "%w" }) {
        if (folderTemplate.contains(QLatin1String(token)))
            return true;
    }
    return false;
}

} // namespace

QString DayFolder::address(const DataSource &source, const QDate &gpsDay)
{
    const QString folder = splitTemplate(source.observationTemplate).first;
    if (folder.isEmpty() || dependsOnFile(folder))
        return {};
    // The empty station, null hour and window 0 are never used: dependsOnFile has ruled out the
    // tokens that would need them.
    return DataSources::expand(folder, QString(), gpsDay, QChar(), 0);
}

bool DayFolder::canList(const DataSource &source)
{
    const QString scheme = QUrl(source.observationTemplate).scheme().toLower();
    if (scheme != QLatin1String("sftp") && scheme != QLatin1String("ftp") && scheme != QLatin1String("ftps"))
        return false;
    const QString folder = splitTemplate(source.observationTemplate).first;
    if (folder.isEmpty() || dependsOnFile(folder))
        return false;
    // The navigation files must lie in the same folder, or the listing does not tell of them.
    for (const QString &navigation : source.navigationTemplates) {
        // The templates are compared before their tokens are expanded, so two spellings of the
        // same folder count as different.
        if (splitTemplate(navigation).first != folder)
            return false;
    }
    return true;
}

// The parts of the file names a template gives on day: the day's tokens as they expand.
QList<DayFolder::Part> DayFolder::nameParts(const QString &fileTemplate, const QDate &day, bool *hasHour)
{
    QList<DayFolder::Part> parts;
    QString literal;
    // Closes the text gathered so far. Neighbouring literals and day tokens thus share one Text
    // part, and no empty part is made.
    const auto flush = [&] {
        if (!literal.isEmpty())
            parts.append({ DayFolder::Part::Kind::Text, literal });
        literal.clear();
    };
    *hasHour = false;
    for (qsizetype i = 0; i < fileTemplate.size(); ++i) {
        const QChar c = fileTemplate.at(i);
        // A % that ends the template has no token after it and stays as text.
        if (c != u'%' || i + 1 >= fileTemplate.size()) {
            literal += c;
            continue;
        }
        const QChar token = fileTemplate.at(++i);
        switch (token.unicode()) {
        case u's':
        case u'S':
            flush();
            parts.append({ DayFolder::Part::Kind::Station, {} });
            break;
        case u'H':
            flush();
            parts.append({ DayFolder::Part::Kind::Hour, {} });
            *hasHour = true;
            break;
        case u'w':
            flush();
            parts.append({ DayFolder::Part::Kind::Digit, {} });
            break;
        default:
            // Day tokens become text at once: "%s%n0.%yn.gz" gives a Station part and a single
            // Text part with the expanded %n, "0.", the expanded %y and "n.gz".
            literal += DataSources::expand(QStringLiteral("%") + token, QString(), day, QChar(), 0);
        }
    }
    flush();
    return parts;
}

DayFolder::DayFolder(const DataSource &source, const QDate &gpsDay)
    : m_day(gpsDay)
{
    // The observation template comes first, so add tries it before the navigation kinds; a name
    // that fits two templates is counted for the earlier one only.
    QList<QPair<QString, QString>> templates { { QStringLiteral("o"), source.observationTemplate } };
    for (auto it = source.navigationTemplates.cbegin(); it != source.navigationTemplates.cend(); ++it)
        templates.append({ it.key(), it.value() });
    for (const auto &[kind, addressTemplate] : std::as_const(templates)) {
        Pattern pattern;
        pattern.kind = kind;
        pattern.parts = nameParts(splitTemplate(addressTemplate).second, gpsDay, &pattern.hasHour);
        m_patterns.append(pattern);
    }
}

// Matches by recursion with backtracking: each call settles one part and leaves the rest to the
// next. station becomes a view into name, so it must be copied if it is to outlive name.
bool DayFolder::matches(
    const QList<Part> &parts, qsizetype index, QStringView name, qsizetype position, QStringView *station, QChar *hour)
{
    // Both must end together: a name with characters left over after the last part does not match.
    if (index == parts.size())
        return position == name.size();
    const Part &part = parts.at(index);
    switch (part.kind) {
    case Part::Kind::Text:
        return name.mid(position).startsWith(part.text)
            && matches(parts, index + 1, name, position + part.text.size(), station, hour);
    case Part::Kind::Hour:
    case Part::Kind::Digit: {
        if (position >= name.size())
            return false;
        const QChar c = name.at(position);
        const bool fits = part.kind == Part::Kind::Hour ? c >= u'a' && c <= u'x' : c >= u'0' && c <= u'8';
        if (!fits)
            return false;
        // A second hour token must give the same hour.
        if (part.kind == Part::Kind::Hour) {
            if (!hour->isNull() && *hour != c)
                return false;
            // The old value is put back when the rest fails, so a caller that tries a longer
            // station id does not meet an hour from the failed attempt.
            const QChar before = *hour;
            *hour = c;
            if (matches(parts, index + 1, name, position + 1, station, hour))
                return true;
            *hour = before;
            return false;
        }
        return matches(parts, index + 1, name, position + 1, station, hour);
    }
    case Part::Kind::Station:
        // A second station token must name the same station.
        if (!station->isNull()) {
            // Case is ignored here, so an id that appears once as "ab1" and once as "AB1" is
            // accepted.
            return name.mid(position).startsWith(*station, Qt::CaseInsensitive)
                && matches(parts, index + 1, name, position + station->size(), station, hour);
        }
        // The shortest id that lets the rest match, as ids and day numbers are both digits.
        for (qsizetype end = position + 1;
             end <= name.size() && name.at(end - 1).isLetterOrNumber() && name.at(end - 1).unicode() < 128; ++end) {
            *station = name.mid(position, end - position);
            // With the parts Station and Text "0610.24o", the name "00010610.24o" fails for the
            // ids "0", "00" and "000", then matches with "0001".
            if (matches(parts, index + 1, name, end, station, hour))
                return true;
        }
        *station = QStringView();
        return false;
    }
    return false;
}

void DayFolder::add(const QString &name, qint64 size)
{
    for (const Pattern &pattern : std::as_const(m_patterns)) {
        QStringView stationView;
        QChar hour;
        // A template without a station token can match with no station; such a name has nothing to
        // be filed under.
        if (!matches(pattern.parts, 0, name, 0, &stationView, &hour) || stationView.isEmpty())
            continue;
        const int index = pattern.hasHour ? indexOf(hour) : NoHour;
        // The lower-case key makes lookups independent of case; has and size lower the id they are
        // given in the same way.
        Files &files = m_files[stationView.toString().toLower()][pattern.kind];
        // A name listed twice counts once, and the first entry's size stays.
        if (files.present & (1u << index))
            return;
        files.present |= 1u << index;
        if (size >= 0) {
            // Hour c has bit 2 and place 3: a first size of 500 makes sizes four long, with NoSize
            // in places 0 to 2.
            const int at = sizeIndex(index);
            if (files.sizes.size() <= at) {
                if (pattern.hasHour)
                    files.sizes.reserve(NoHour + 1); // once: the hours come one by one
                files.sizes.resize(at + 1, NoSize);
            }
            // A size of 0xffffffff or more does not fit beside the marker and is kept as not told.
            files.sizes[at] = size < qint64(NoSize) ? quint32(size) : NoSize;
        }
        ++m_fileCount;
        if (pattern.kind == QLatin1String("o"))
            ++m_observationCount;
        return;
    }
}

void DayFolder::addAll(const QStringList &names)
{
    for (const QString &name : names)
        add(name);
}

int DayFolder::indexOf(QChar hour)
{
    if (hour.isNull())
        return NoHour;
    // The hour a gives 0 and x gives 23; an upper-case letter gives -1.
    return hour >= u'a' && hour <= u'x' ? hour.unicode() - u'a' : -1;
}

bool DayFolder::has(const QString &stationId, const QString &kind, QChar hour) const
{
    const auto station = m_files.constFind(stationId.toLower());
    const int index = indexOf(hour);
    // A negative index must be turned away before the shift below, which is undefined for it.
    if (station == m_files.cend() || index < 0)
        return false;
    return (station->value(kind).present & (1u << index)) != 0;
}

qint64 DayFolder::size(const QString &stationId, const QString &kind, QChar hour) const
{
    const auto station = m_files.constFind(stationId.toLower());
    const int index = indexOf(hour);
    if (station == m_files.cend() || index < 0)
        return -1;
    const auto files = station->constFind(kind);
    // sizes ends at the last size told, so a place beyond it means no size, even if the file is
    // present.
    if (files == station->cend() || sizeIndex(index) >= files->sizes.size())
        return -1;
    const quint32 size = files->sizes.at(sizeIndex(index));
    return size == NoSize ? -1 : qint64(size);
}

QStringList DayFolder::stations() const
{
    QStringList found;
    for (auto it = m_files.cbegin(); it != m_files.cend(); ++it) {
        // A station with navigation files alone is left out.
        if (it->value(QStringLiteral("o")).present != 0)
            found << it.key();
    }
    // The hash has no fixed order; sorting makes the result repeatable.
    std::sort(found.begin(), found.end());
    return found;
}

QString DayFolder::Presence::missingHours() const
{
    QString missing;
    // Files and letters pair up by index: present {true, false, true} with hours "abc" gives "b".
    // Daily files have no letters, so the result is empty even when one is missing.
    for (qsizetype i = 0; i < present.size() && i < hours.size(); ++i) {
        if (!present.at(i))
            missing += hours.at(i);
    }
    return missing;
}

DayFolder::Presence DayFolder::presence(
    const QList<DayFolder> &folders, const QList<DataSources::FileSlot> &windowFiles, const QString &station)
{
    Presence presence;
    presence.station = station;
    for (const DataSources::FileSlot &slot : windowFiles) {
        bool found = false;
        for (const DayFolder &folder : folders) {
            // Each file is looked up in the folder of its own GPS day, as window 8 of an hourly
            // source reaches into the next one. The first folder with that day decides.
            if (folder.gpsDay() == slot.gpsDay) {
                found = folder.has(station, QStringLiteral("o"), slot.hour);
                break;
            }
        }
        presence.present << found;
        if (!slot.hour.isNull())
            presence.hours += slot.hour;
    }
    return presence;
}
