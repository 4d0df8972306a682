#include "sources/DayFolder.h"

#include "sources/DataSources.h"

#include <QUrl>

#include <algorithm>

namespace {

// The folder part and the file part of an address template.
QPair<QString, QString> splitTemplate(const QString &addressTemplate)
{
    const qsizetype slash = addressTemplate.lastIndexOf(u'/');
    return { addressTemplate.left(slash + 1), addressTemplate.mid(slash + 1) };
}

bool dependsOnFile(const QString &folderTemplate)
{
    for (const char *token : { "%s", "%S", "%H", "%w" }) {
        if (folderTemplate.contains(QLatin1String(token)))
            return true;
    }
    return false;
}

// A pattern for the file names a template gives on day: the day's tokens as they expand,
// the station in the first group and the hour letter in the second.
QString namePattern(const QString &fileTemplate, const QDate &day, bool *hasHour)
{
    QString pattern = QStringLiteral("^");
    QString literal;
    const auto flush = [&] {
        pattern += QRegularExpression::escape(literal);
        literal.clear();
    };
    bool stationSeen = false;
    *hasHour = false;
    for (qsizetype i = 0; i < fileTemplate.size(); ++i) {
        const QChar c = fileTemplate.at(i);
        if (c != u'%' || i + 1 >= fileTemplate.size()) {
            literal += c;
            continue;
        }
        const QChar token = fileTemplate.at(++i);
        switch (token.unicode()) {
        case u's':
        case u'S':
            flush();
            // A second station token must name the same station.
            pattern += stationSeen ? QStringLiteral("\\1") : QStringLiteral("([0-9A-Za-z]+?)");
            stationSeen = true;
            break;
        case u'H':
            flush();
            pattern += *hasHour ? QStringLiteral("[a-x]") : QStringLiteral("([a-x])");
            *hasHour = true;
            break;
        case u'w':
            flush();
            pattern += QStringLiteral("[0-8]");
            break;
        default:
            literal += DataSources::expand(QStringLiteral("%") + token, QString(), day, QChar(), 0);
        }
    }
    flush();
    return pattern + u'$';
}

} // namespace

QString DayFolder::address(const DataSource &source, const QDate &gpsDay)
{
    const QString folder = splitTemplate(source.observationTemplate).first;
    if (folder.isEmpty() || dependsOnFile(folder))
        return {};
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
        if (splitTemplate(navigation).first != folder)
            return false;
    }
    return true;
}

DayFolder::DayFolder(const DataSource &source, const QDate &gpsDay)
    : m_day(gpsDay)
{
    QList<QPair<QString, QString>> templates { { QStringLiteral("o"), source.observationTemplate } };
    for (auto it = source.navigationTemplates.cbegin(); it != source.navigationTemplates.cend(); ++it)
        templates.append({ it.key(), it.value() });
    for (const auto &[kind, addressTemplate] : std::as_const(templates)) {
        Pattern pattern;
        pattern.kind = kind;
        pattern.expression
            = QRegularExpression(namePattern(splitTemplate(addressTemplate).second, gpsDay, &pattern.hasHour));
        m_patterns.append(pattern);
    }
}

void DayFolder::add(const QString &name)
{
    for (const Pattern &pattern : std::as_const(m_patterns)) {
        const QRegularExpressionMatch match = pattern.expression.match(name);
        if (!match.hasMatch())
            continue;
        const QString station = match.captured(1).toLower();
        const QString key = pattern.kind + (pattern.hasHour ? match.captured(2) : QString());
        QSet<QString> &files = m_files[station];
        if (files.contains(key))
            return;
        files.insert(key);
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

bool DayFolder::has(const QString &stationId, const QString &kind, QChar hour) const
{
    const auto it = m_files.constFind(stationId.toLower());
    return it != m_files.cend() && it->contains(hour.isNull() ? kind : kind + hour);
}

QStringList DayFolder::stations() const
{
    QStringList found;
    for (auto it = m_files.cbegin(); it != m_files.cend(); ++it) {
        if (std::any_of(it->cbegin(), it->cend(), [](const QString &key) { return key.startsWith(u'o'); }))
            found << it.key();
    }
    std::sort(found.begin(), found.end());
    return found;
}

QString DayFolder::Presence::missingHours() const
{
    QString missing;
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
