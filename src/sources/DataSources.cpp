/*
 * Describes where observation and navigation files are found and works out which of them a date
 * and a time window need. builtIn() and custom() produce a DataSource with address templates and a
 * split, which says whether a file covers an hour, a window or a day. fileSlots() turns the split,
 * the date and the window into slots, and expand() fills a template from the values of one slot.
 * custom() runs expand() on sample values too, to check that a template gives a usable address.
 * The functions share no changing state, and input they refuse is reported by throwing Error.
 */
#include "sources/DataSources.h"

#include "core/Error.h"

#include <QDateTime>
#include <QRegularExpression>

#include <array>

namespace DataSources {

namespace {

// Start hour (Japan time, as the label reads) and length in hours of the nine windows.
// Window 5 is seven hours long, as its label says.
constexpr std::array<int, 9> WindowStartJst = { 9, 9, 12, 15, 18, 21, 0, 3, 6 };
// Read with the same index as WindowStartJst, so the two arrays must change together. Window 0 is
// the whole day; the others start three hours apart and overlap: window 1 covers 09:00 to 15:00
// and window 2 covers 12:00 to 18:00.
constexpr std::array<int, 9> WindowHours = { 24, 6, 6, 6, 6, 7, 6, 6, 6 };
constexpr int JstOffsetHours = 9;

QString base(const QString &scheme, const QString &host) { return scheme + QStringLiteral("://") + host; }

QString tokenError(const QString &addressTemplate, QChar token)
{
    // QString::arg() replaces a percent sign followed by a digit, so "%%2" becomes a percent sign
    // and the token, while %Y and the other symbols stay as written. Both values go in with one
    // call, so a "%2" inside the template itself is not replaced.
    return QStringLiteral("アドレスの書式「%1」に使えない記号「%%2」があります。"
                          "使える記号は %Y %y %n %s %S %H %w です。")
        .arg(shownAddress(addressTemplate), token);
}

} // namespace

QStringList builtInNames() { return { Sftp401, Sftp302, Sftp211, Classic }; }

// Returns nothing for a name that is not built in, Custom included. For station 0123 on 1 February
// 2024 the 3.02 source leads to /data/GRJE_3.02/2024/032/01230320.24o.gz, and the classic one with
// window 3 to a file named 01230323.24o.gz.
std::optional<DataSource> builtIn(const QString &name, const QString &host)
{
    DataSource source;
    source.name = name;
    if (name == Classic) {
        const QString root = base(QStringLiteral("http"), host) + QStringLiteral("/data/GPS_products/%Y/%n/%s%n%w.%y");
        source.observationTemplate = root + QStringLiteral("o.gz");
        source.navigationTemplates.insert(QStringLiteral("n"), root + QStringLiteral("n.gz"));
        source.split = DataSource::Split::WindowDigit;
        return source;
    }
    // Set after the classic source has returned, so it holds for the SFTP sources alone.
    source.needsAccount = true;
    const QString sftp = base(QStringLiteral("sftp"), host);
    if (name == Sftp401) {
        const QString root = sftp + QStringLiteral("/data/GRJE_4.01/%Y/%n/%s%n%H.%y");
        source.observationTemplate = root + QStringLiteral("d.gz");
        source.navigationTemplates.insert(QStringLiteral("N"), root + QStringLiteral("N.tar.gz"));
        source.split = DataSource::Split::Hourly;
        return source;
    }
    QString folder;
    QStringList kinds;
    if (name == Sftp302) {
        folder = QStringLiteral("GRJE_3.02");
        kinds = { QStringLiteral("n"), QStringLiteral("g"), QStringLiteral("l"), QStringLiteral("q") };
    } else if (name == Sftp211) {
        folder = QStringLiteral("GR_2.11");
        kinds = { QStringLiteral("n"), QStringLiteral("g") };
    } else {
        return std::nullopt;
    }
    const QString root = sftp + QStringLiteral("/data/") + folder + QStringLiteral("/%Y/%n/%s%n0.%y");
    source.observationTemplate = root + QStringLiteral("o.gz");
    // The kind is both the key in the map and the letter after the year in the file name: "g"
    // gives a name ending in "%yg.gz".
    for (const QString &kind : std::as_const(kinds))
        source.navigationTemplates.insert(kind, root + kind + QStringLiteral(".gz"));
    source.split = DataSource::Split::Daily;
    return source;
}

QString shownName(const QString &name)
{
    if (name == Sftp401)
        return QStringLiteral("国土地理院 SFTP (RINEX 4.01、1 時間ごと)");
    if (name == Sftp302)
        return QStringLiteral("国土地理院 SFTP (RINEX 3.02、1 日ごと)");
    if (name == Sftp211)
        return QStringLiteral("国土地理院 SFTP (RINEX 2.11、1 日ごと)");
    if (name == Classic || name.isEmpty())
        return QStringLiteral("従来の HTTP 配信");
    if (name == Custom)
        return QStringLiteral("任意の書式");
    // A name that is not known is shown as it is, while an empty one counts as the classic source
    // above.
    return name;
}

QString description(const QString &name)
{
    if (name == Sftp401)
        return QStringLiteral("国土地理院 SFTP、RINEX 4.01 の 1 時間ファイル (現在配信中、アカウントが必要)");
    if (name == Sftp302)
        return QStringLiteral("国土地理院 SFTP、RINEX 3.02 の日ファイル (更新終了、アカウントが必要)");
    if (name == Sftp211)
        return QStringLiteral("国土地理院 SFTP、RINEX 2.11 の日ファイル (更新終了、アカウントが必要)");
    if (name == Classic)
        return QStringLiteral("従来の HTTP 配信 (時間帯ごとのファイル)");
    // Reached for Custom and for every name not listed above, an empty one included.
    return QStringLiteral("任意のアドレスの書式");
}

const QStringList &supportedSchemes()
{
    static const QStringList schemes = { QStringLiteral("https"), QStringLiteral("sftp"), QStringLiteral("ftp"),
        QStringLiteral("ftps"), QStringLiteral("http") };
    return schemes;
}

namespace {

// Checks one template of a custom source; returns which of %H and %w it uses.
void checkTemplate(const QString &addressTemplate, bool &hourly, bool &windowDigit)
{
    const QString shown = shownAddress(addressTemplate);
    bool station = false;
    for (qsizetype i = 0; i < addressTemplate.size(); ++i) {
        if (addressTemplate.at(i) != u'%')
            continue;
        // A percent sign at the very end has no token after it; the null character then falls to
        // the default branch and is refused.
        const QChar token = i + 1 < addressTemplate.size() ? addressTemplate.at(i + 1) : QChar();
        switch (token.unicode()) {
        case u'Y':
        case u'y':
        case u'n':
        case u'%':
            break;
        case u's':
        case u'S':
            station = true;
            break;
        case u'H':
            hourly = true;
            break;
        case u'w':
            windowDigit = true;
            break;
        default:
            throw Error(tokenError(addressTemplate, token));
        }
        // Steps over the token as well, so that "%%s" is read as a percent sign and a plain s, and
        // does not count as the station.
        ++i;
    }
    // The tokens are not valid in an address; a sample expansion is.
    const QUrl url(expand(addressTemplate, QStringLiteral("0000"), QDate(2000, 1, 1), u'a', 0), QUrl::StrictMode);
    // The loop above has accepted every token, so the sample expansion cannot throw. What is
    // refused here is the address itself: a scheme that is not in the list, no server name, or
    // text strict parsing rejects, such as "%%zz", which expands to "%zz".
    if (!url.isValid() || !supportedSchemes().contains(url.scheme().toLower()) || url.host().isEmpty()) {
        throw Error(QStringLiteral("アドレスの書式「%1」は使えません。"
                                   "https、sftp、ftp、ftps、http のいずれかで始まり、サーバー名を含めて下さい。")
                        .arg(shown));
    }
    // A password in the address would be stored and shown in clear.
    if (!url.userInfo().isEmpty()) {
        throw Error(QStringLiteral("アドレスの書式「%1」にユーザー名やパスワードを書かないで下さい。"
                                   "アカウントはアカウントの欄に入力して下さい。")
                        .arg(shown));
    }
    // Without the station every station would land in the same file.
    const QString name = addressTemplate.section(u'/', -1);
    if (!station || !name.contains(u'%'))
        throw Error(
            QStringLiteral("アドレスの書式「%1」のファイル名に観測点を表す %s か %S を含めて下さい。").arg(shown));
    // A backslash separates folders on Windows, and the leading dot covers "." and "..".
    if (name.contains(u'\\') || name.startsWith(u'.'))
        throw Error(QStringLiteral("アドレスの書式「%1」のファイル名は使えません。").arg(shown));
}

} // namespace

// Checks the observation template first, then each navigation template against it. One split
// applies to the whole source, so all templates must agree on the use of %H and %w.
DataSource custom(const QString &observationTemplate, const QMap<QString, QString> &navigationTemplates)
{
    DataSource source;
    source.name = Custom;
    source.observationTemplate = observationTemplate.trimmed();
    bool hourly = false;
    bool windowDigit = false;
    checkTemplate(source.observationTemplate, hourly, windowDigit);
    for (auto it = navigationTemplates.cbegin(); it != navigationTemplates.cend(); ++it) {
        static const QRegularExpression kindPattern(QStringLiteral("^[A-Za-z0-9]{1,4}$"));
        // "o" is refused because it stands for the observation file, as in describeTemplates().
        if (!kindPattern.match(it.key()).hasMatch() || it.key() == u"o")
            throw Error(
                QStringLiteral("航法データの種類「%1」は使えません。英数字 1～4 文字で指定して下さい。").arg(it.key()));
        bool navHourly = false;
        bool navWindow = false;
        checkTemplate(it.value().trimmed(), navHourly, navWindow);
        if (navHourly != hourly || navWindow != windowDigit) {
            throw Error(QStringLiteral("観測データと航法データ「%1」のアドレスの書式は、"
                                       "%H と %w の使い方を揃えて下さい。")
                            .arg(it.key()));
        }
        source.navigationTemplates.insert(it.key(), it.value().trimmed());
    }
    if (hourly && windowDigit)
        throw Error(QStringLiteral("アドレスの書式に %H と %w を一緒には使えません。"));
    // At most one of the flags is set here. A template with %H is fetched by the hour, one with %w
    // by the window, and one with neither by the day.
    source.split = hourly ? DataSource::Split::Hourly
                          : (windowDigit ? DataSource::Split::WindowDigit : DataSource::Split::Daily);
    const QString scheme = QUrl(source.observationTemplate).scheme().toLower();
    source.needsAccount = scheme == u"sftp";
    return source;
}

// Blank entries are skipped, and when a kind comes twice the later entry replaces the earlier.
// Whether a kind is allowed is checked by custom(), not here.
QMap<QString, QString> parseNavigationTemplates(const QStringList &entries)
{
    QMap<QString, QString> templates;
    for (const QString &raw : entries) {
        const QString entry = raw.trimmed();
        if (entry.isEmpty())
            continue;
        const qsizetype eq = entry.indexOf(u'=');
        if (eq <= 0) {
            throw Error(QStringLiteral("航法データのアドレス「%1」は「種類=書式」の形で指定して下さい。")
                            .arg(shownAddress(entry)));
        }
        templates.insert(entry.left(eq).trimmed(), entry.mid(eq + 1).trimmed());
    }
    return templates;
}

// The reverse of parseNavigationTemplates(). The entries come out in the order of their kinds,
// because QMap is sorted by key.
QStringList formatNavigationTemplates(const QMap<QString, QString> &templates)
{
    QStringList entries;
    for (auto it = templates.cbegin(); it != templates.cend(); ++it)
        entries << it.key() + u'=' + it.value();
    return entries;
}

// A window outside 0 to 8 is moved to the nearest end. Window 6 of 1 February 2024 starts at 00:00
// Japan time on 2 February, which is 15:00 GPS time on 1 February, so its slots run from letter p
// to letter u.
QList<FileSlot> windowHours(const QDate &date, int window)
{
    const int w = qBound(0, window, 8);
    // The observation day of the date runs from 09:00 Japan time (00:00 GPS time) to 08:59:30
    // the next morning, as the classic server files its windows under the day's folder: a
    // label hour before 09:00 is the next calendar day.
    const int startHour = WindowStartJst.at(size_t(w));
    // The Japan clock time is carried in a UTC value. That way adding hours is not disturbed by
    // the time zone or daylight saving of the computer.
    const QDateTime start(date.addDays(startHour < JstOffsetHours ? 1 : 0), QTime(startHour, 0), Qt::UTC);
    QList<FileSlot> hours;
    for (int i = 0; i < WindowHours.at(size_t(w)); ++i) {
        // The label's hour is Japan time; GPS time is nine hours behind.
        const QDateTime jst = start.addSecs(qint64(i) * 3600);
        const QDateTime gps = jst.addSecs(-qint64(JstOffsetHours) * 3600);
        hours.append({ gps.date(), QChar(u'a' + gps.time().hour()), jst.time().hour() });
    }
    return hours;
}

// Gives one slot per file to fetch. Slots that do not stand for an hour have a null letter and -1
// as the hour.
QList<FileSlot> fileSlots(const DataSource &source, const QDate &date, int window)
{
    switch (source.split) {
    case DataSource::Split::Hourly:
        return windowHours(date, window);
    case DataSource::Split::WindowDigit:
        // The window is not part of the slot; it reaches the address through the %w of expand().
        return { { date, QChar(), -1 } };
    case DataSource::Split::Daily:
        break;
    }
    // A daily file per GPS day the window touches: window 8 reaches into the next GPS day.
    QList<FileSlot> days;
    // The hours come in rising order, so comparing with the last day is enough to avoid
    // duplicates. Window 8 has letters v, w, x on the first day and a, b, c on the next, which
    // gives two slots.
    for (const FileSlot &hour : windowHours(date, window)) {
        if (days.isEmpty() || days.last().gpsDay != hour.gpsDay)
            days.append({ hour.gpsDay, QChar(), -1 });
    }
    return days;
}

// Fills a template in one pass, so a percent sign in an inserted value is not read as a token.
// "%s%n%H.%yd.gz" for station 0123, 1 February 2024 and hour p becomes "0123032p.24d.gz". Year and
// day number both come from the given day, so a slot that falls on 1 January gets the new year and
// day 001.
QString expand(const QString &addressTemplate, const QString &stationId, const QDate &day, QChar hour, int window)
{
    QString out;
    out.reserve(addressTemplate.size() + 16);
    for (qsizetype i = 0; i < addressTemplate.size(); ++i) {
        const QChar c = addressTemplate.at(i);
        // A single percent sign at the end is an error; other plain characters are copied.
        if (c != u'%' || i + 1 >= addressTemplate.size()) {
            if (c == u'%')
                throw Error(tokenError(addressTemplate, QChar()));
            out += c;
            continue;
        }
        const QChar token = addressTemplate.at(++i);
        switch (token.unicode()) {
        case u'Y':
            out += QString::number(day.year()).rightJustified(4, u'0');
            break;
        case u'y':
            out += QString::number(day.year() % 100).rightJustified(2, u'0');
            break;
        case u'n':
            out += QString::number(day.dayOfYear()).rightJustified(3, u'0');
            break;
        case u's':
            out += stationId.toLower();
            break;
        case u'S':
            out += stationId.toUpper();
            break;
        case u'H':
            out += hour;
            break;
        case u'w':
            out += QString::number(window);
            break;
        case u'%':
            out += u'%';
            break;
        default:
            throw Error(tokenError(addressTemplate, token));
        }
    }
    return out;
}

QString shownAddress(const QString &address)
{
    const QUrl url(address);
    if (!url.isValid() || (url.userInfo().isEmpty()))
        return address;
    return url.toString(QUrl::RemoveUserInfo);
}

// The part after the last slash, which is empty for an address that ends in a slash.
QString remoteFileName(const QString &address) { return address.section(u'/', -1); }

bool isSafeStationId(const QString &id)
{
    if (id.isEmpty())
        return false;
    // The ranges are spelled out because QChar's own letter and digit tests also accept characters
    // outside ASCII, such as full-width digits. An accepted id thus brings no slash, dot or
    // percent sign into an address.
    for (const QChar c : id) {
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')))
            return false;
    }
    return true;
}

// The observation template comes first, followed by the navigation templates in the order of their
// kinds.
QStringList describeTemplates(const DataSource &source)
{
    QStringList lines { QStringLiteral("o: ") + source.observationTemplate };
    for (auto it = source.navigationTemplates.cbegin(); it != source.navigationTemplates.cend(); ++it)
        lines << it.key() + QStringLiteral(": ") + it.value();
    return lines;
}

} // namespace DataSources
