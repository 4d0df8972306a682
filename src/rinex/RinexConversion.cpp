/*
 * Converts one observation or navigation file to the requested RINEX version and reports what was
 * written, left out or went wrong. convertFile peeks at the first line to learn the file type,
 * reads the header with a probing reader, and for observations also the first timed epoch, then
 * hands over to convertObservation or convertNavigation. Those open the input again from its
 * start, because the probe has already consumed part of its own stream. RINEX 2 input is copied by
 * passThrough, while newer input goes through a converter. Output is collected in QSaveFile
 * objects and appears at its final path on commit, so an Error thrown earlier leaves nothing
 * behind; convertFile turns that Error into the report's error text.
 */
#include "rinex/RinexConversion.h"

#include "rinex/GzipReader.h"
#include "rinex/NavConverter.h"
#include "rinex/NavReader.h"
#include "rinex/ObsReader.h"
#include "rinex/RinexNames.h"
#include "core/Error.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

#include <map>
#include <memory>

namespace Rinex {

namespace {

// Gives the display name used in notes. A letter outside the list is shown as itself, so a note
// can still be written for it.
QString systemName(char system)
{
    switch (system) {
    case 'G':
        return QStringLiteral("GPS");
    case 'R':
        return QStringLiteral("GLONASS");
    case 'E':
        return QStringLiteral("Galileo");
    case 'J':
        return QStringLiteral("QZSS");
    case 'C':
        return QStringLiteral("BeiDou");
    case 'I':
        return QStringLiteral("NavIC");
    case 'S':
        return QStringLiteral("SBAS");
    default:
        return QString(QLatin1Char(system));
    }
}

// Removes one trailing ".gz" in either case, since the output is written uncompressed:
// "abc.rnx.GZ" becomes "abc.rnx".
QString plainName(const QString &path)
{
    QString name = QFileInfo(path).fileName();
    if (name.endsWith(QLatin1String(".gz"), Qt::CaseInsensitive))
        name.chop(3);
    return name;
}

// QSaveFile writes to a temporary file and puts it in place here; if it is destroyed without this
// call, the data is discarded. An earlier failed write also makes commit fail, so it surfaces here
// even where the result of write was not checked.
void commit(QSaveFile *file)
{
    if (!file->commit())
        throw Error(QStringLiteral("%1 に書き込めません: %2").arg(file->fileName(), file->errorString()));
}

// Opens the output, refusing a path equal to the input's. Both paths are made absolute first, so a
// relative output folder that leads back to the input's folder is caught too.
void openSave(QSaveFile *file, const QString &input)
{
    if (QFileInfo(file->fileName()).absoluteFilePath() == QFileInfo(input).absoluteFilePath())
        throw Error(
            QStringLiteral("変換後のファイル名 %1 が元のファイルと同じです。別の出力フォルダーを指定してください。")
                .arg(QFileInfo(input).fileName()));
    if (!file->open(QIODevice::WriteOnly))
        throw Error(QStringLiteral("%1 に書き込めません: %2").arg(file->fileName(), file->errorString()));
}

// Station, day and session of the output name: from the input name where it has them, else
// from the data.
RinexName nameParts(const QString &path, const QByteArray &marker, const EpochTime &first)
{
    // A parsed name wins as a whole; its parts are not mixed with values from the data.
    RinexName n = RinexConversion::parseName(QFileInfo(path).fileName());
    if (n.ok)
        return n;
    // A marker with fewer than four characters left after trimming is not used: "AB" gives way to
    // the first four characters of the file name. classicName later pads and replaces characters,
    // so this need not clean them.
    n.station = QString::fromLatin1(marker).left(4);
    if (n.station.trimmed().size() < 4)
        n.station = QFileInfo(path).fileName().left(4);
    n.year = first.year;
    n.dayOfYear = first.isValid() ? QDate(first.year, first.month, first.day).dayOfYear() : 1;
    n.session = QLatin1Char('0');
    return n;
}

QString classicPath(const QString &folder, const RinexName &n, QChar type)
{
    // classicName takes a date and works out the day of year again, so the day number is turned
    // into a date first. For 2024 and day 60, 1 January plus 59 days is 29 February.
    const QDate day = QDate(n.year, 1, 1).addDays(n.dayOfYear - 1);
    EpochTime t;
    t.year = day.year();
    t.month = day.month();
    t.day = day.day();
    return QDir(folder).filePath(classicName(n.station, t, n.session, type));
}

// RINEX 2 input: copied with the version set to 2.11, or unchanged.
void passThrough(const QString &path, const QString &outPath, bool setVersion, ConversionReport *report)
{
    InputFile input(path);
    // The version line is read on its own so that it can be edited; the loop below continues right
    // after it. A longer line is split at the limit, and its remainder is copied with the rest.
    QByteArray first = input.device()->readLine(1024);
    QSaveFile out(outPath);
    openSave(&out, path);
    // The version fills the first nine columns. The replacement is nine characters long too, so
    // the file type and everything after it stay in their columns. A shorter first line is copied
    // as it is.
    if (setVersion && first.size() >= 9)
        first.replace(0, 9, "     2.11");
    out.write(first);
    // 256 << 10 is 262144 bytes per read, which keeps memory use constant for large files. The
    // buffer needs no initial value because just the n bytes that were read are written.
    QByteArray chunk(256 << 10, Qt::Uninitialized);
    for (;;) {
        const qint64 n = input.device()->read(chunk.data(), chunk.size());
        // Throwing here skips the commit, so a copy broken off halfway does not replace an
        // existing file.
        if (n < 0)
            throw Error(QStringLiteral("%1 を読み込めません。").arg(QFileInfo(path).fileName()));
        if (n == 0)
            break;
        if (out.write(chunk.constData(), n) != n)
            throw Error(QStringLiteral("%1 に書き込めません: %2").arg(outPath, out.errorString()));
    }
    commit(&out);
    report->filesWritten.append(outPath);
}

// Writes one observation file. The probe header decides between copying and converting, and
// supplies the marker; the first epoch serves as a fallback for the date in a 2.11 name.
void convertObservation(const QString &path, const ObsHeader &probeHeader, const EpochTime &first, Target target,
    const QString &outFolder, const QDateTime &runTime, ConversionReport *report)
{
    const QByteArray marker = fieldTrimmed(probeHeader.line("MARKER NAME"), 0, 60);
    if (probeHeader.major() == 2) {
        const RinexName n = nameParts(path, marker, first);
        if (target == Target::Rinex211) {
            passThrough(path, classicPath(outFolder, n, QLatin1Char('o')), true, report);
        } else {
            // A file passed through for 3.02 keeps its own name, so an output folder equal to the
            // input's is refused by openSave unless a ".gz" was removed.
            passThrough(path, QDir(outFolder).filePath(plainName(path)), false, report);
            report->notes.append(QStringLiteral("RINEX 2 の観測データは 3.02 に変換せず、そのまま保存しました。"));
        }
        return;
    }
    const QString outPath = target == Target::Rinex302
        ? QDir(outFolder).filePath(plainName(path))
        : classicPath(outFolder, nameParts(path, marker, first), QLatin1Char('o'));
    // The header and epochs have to be read again from the beginning, so this needs an input of
    // its own rather than the probe's.
    InputFile input(path);
    ObsReader reader(input.device(), QFileInfo(path).fileName());
    QSaveFile out(outPath);
    openSave(&out, path);
    ObsConverter converter(target, runTime);
    const ObsConversionResult r = converter.convert(reader, &out);
    // The commit comes before the path and the notes are added, so they describe a file that is in
    // place.
    commit(&out);
    report->filesWritten.append(outPath);
    const QString version = RinexConversion::targetText(target);
    for (auto it = r.satellitesLeftOut.cbegin(); it != r.satellitesLeftOut.cend(); ++it) {
        // A system can be listed with no satellites in its set, and that would give a note about
        // zero satellites.
        if (it.value().isEmpty())
            continue;
        report->notes.append(QStringLiteral("%1 の衛星 %2 機は RINEX %3 に入らないため除きました。")
                                 .arg(systemName(it.key()))
                                 .arg(it.value().size())
                                 .arg(version));
    }
    if (!r.typesLeftOut.isEmpty())
        report->notes.append(QStringLiteral("RINEX %1 に入らない観測コードを除きました: %2")
                                 .arg(version, QString::fromLatin1(r.typesLeftOut.join(' '))));
    if (r.epochsLeftOut > 0)
        report->notes.append(QStringLiteral("入れられる衛星のないエポック %1 件を除きました。").arg(r.epochsLeftOut));
    if (!r.headerRecordsToComments.isEmpty())
        report->notes.append(QStringLiteral("ヘッダーの %1 はコメント行にしました。")
                                 .arg(QString::fromLatin1(r.headerRecordsToComments.join(", "))));
    if (!r.headerRecordsDropped.isEmpty())
        report->notes.append(QStringLiteral("ヘッダーの %1 は RINEX %2 では使わないため除きました。")
                                 .arg(QString::fromLatin1(r.headerRecordsDropped.join(", ")), version));
}

// For 3.02, navigation data of all systems goes into one file; for 2.11, the converter asks for
// one output per system.
void convertNavigation(const QString &path, const NavHeader &probeHeader, Target target, const QString &outFolder,
    const QDateTime &runTime, ConversionReport *report)
{
    if (probeHeader.major() == 2) {
        if (target == Target::Rinex211) {
            passThrough(path, QDir(outFolder).filePath(plainName(path)), true, report);
        } else {
            passThrough(path, QDir(outFolder).filePath(plainName(path)), false, report);
            report->notes.append(QStringLiteral("RINEX 2 の航法データは 3.02 に変換せず、そのまま保存しました。"));
        }
        return;
    }
    InputFile input(path);
    NavReader reader(input.device(), QFileInfo(path).fileName());
    NavConverter converter(runTime);
    NavConversionResult r;
    if (target == Target::Rinex302) {
        const QString outPath = QDir(outFolder).filePath(plainName(path));
        QSaveFile out(outPath);
        openSave(&out, path);
        r = converter.to302(reader, &out);
        commit(&out);
        report->filesWritten.append(outPath);
    } else {
        // Parsed once, outside the callback, because the name is the same for each system. When it
        // does not parse, n.ok stays false even after nameParts has filled it, so each system's
        // file is dated by that system's own first epoch.
        RinexName n = RinexConversion::parseName(QFileInfo(path).fileName());
        std::map<char, std::unique_ptr<QSaveFile>> outs;
        r = converter.to211(reader, [&](char system, const EpochTime &first) -> QIODevice * {
            if (!n.ok)
                n = nameParts(path, QByteArray(), first);
            // With no marker passed in, the station falls back to the first four characters of the
            // input name. The system decides the type letter, which keeps the outputs apart.
            auto file = std::make_unique<QSaveFile>(classicPath(outFolder, n, NavConverter::rinex2Letter(system)));
            openSave(file.get(), path);
            // The raw pointer is taken before the move empties `file`. The map owns the file from
            // then on and must outlive the conversion, because the converter writes through this
            // pointer.
            QIODevice *device = file.get();
            outs[system] = std::move(file);
            return device;
        });
        // Nothing is committed until the whole conversion has returned, so an Error in the middle
        // of it leaves none of the per-system files.
        for (auto &[system, file] : outs) {
            commit(file.get());
            report->filesWritten.append(file->fileName());
        }
    }
    const QString version = RinexConversion::targetText(target);
    if (r.written.isEmpty())
        report->notes.append(QStringLiteral("RINEX %1 で書ける軌道情報がありませんでした。").arg(version));
    QStringList left;
    for (auto it = r.leftOut.cbegin(); it != r.leftOut.cend(); ++it)
        left.append(QStringLiteral("%1 %2 件").arg(QString::fromUtf8(it.key())).arg(it.value()));
    if (!left.isEmpty())
        report->notes.append(QStringLiteral("RINEX %1 に入らない航法メッセージを除きました: %2")
                                 .arg(version, left.join(QStringLiteral("、"))));
}

} // namespace

// Accepts exactly the two version texts. For other text it returns false and leaves *target
// untouched.
bool RinexConversion::parseTarget(const QString &text, Target *target)
{
    if (text == QLatin1String("3.02")) {
        *target = Target::Rinex302;
        return true;
    }
    if (text == QLatin1String("2.11")) {
        *target = Target::Rinex211;
        return true;
    }
    return false;
}

QString RinexConversion::targetText(Target target)
{
    return target == Target::Rinex302 ? QStringLiteral("3.02") : QStringLiteral("2.11");
}

// Tries the long name first, then the classic one. ok stays false when neither matches or the day
// of year is outside 1 to 366, so callers must test it before using the other members.
RinexName RinexConversion::parseName(const QString &fileName)
{
    // Anchored at the start but open at the end, so sampling rate, data type and extension are not
    // checked. "MIZU00JPN_R_20240600300_01H_30S_MO.rnx" yields station MIZU, year 2024, day 060,
    // hour 03 and unit H.
    static const QRegularExpression longName(QStringLiteral(
        "^([A-Za-z0-9]{4})[0-9A-Za-z]{2}[A-Za-z]{3}_[A-Za-z]_(\\d{4})(\\d{3})(\\d{2})(\\d{2})_(\\d{2})([A-Za-z])_"));
    static const QRegularExpression classic(
        QStringLiteral("^([A-Za-z0-9_]{4})(\\d{3})([A-Za-z0-9])\\.(\\d{2})[A-Za-z](\\.gz)?$"),
        QRegularExpression::CaseInsensitiveOption);
    RinexName n;
    QRegularExpressionMatch m = longName.match(fileName);
    if (m.hasMatch()) {
        n.station = m.captured(1);
        n.year = m.captured(2).toInt();
        n.dayOfYear = m.captured(3).toInt();
        const int hour = m.captured(4).toInt();
        const QChar unit = m.captured(7).at(0).toUpper();
        const bool daily = unit == QLatin1Char('D') || unit == QLatin1Char('Y');
        // Daily and yearly files count as whole-day sessions. Other units take the letter of their
        // start hour, so hour 3 gives 'd'; hours above 23 have no letter and fall back to '0'.
        n.session = daily || hour > 23 ? QLatin1Char('0') : QChar(u'a' + hour);
        n.ok = n.dayOfYear >= 1 && n.dayOfYear <= 366;
        return n;
    }
    m = classic.match(fileName);
    if (m.hasMatch()) {
        n.station = m.captured(1);
        const int yy = m.captured(4).toInt();
        // Two-digit years split at 80: 98 is 1998 and 05 is 2005, the same rule as in
        // EpochTime::parseFields.
        n.year = yy >= 80 ? 1900 + yy : 2000 + yy;
        n.dayOfYear = m.captured(2).toInt();
        n.session = m.captured(3).at(0).toLower();
        n.ok = n.dayOfYear >= 1 && n.dayOfYear <= 366;
    }
    return n;
}

ConversionReport RinexConversion::convertFile(
    const QString &path, Target target, const QString &outFolder, const QDateTime &runTime)
{
    ConversionReport report;
    try {
        if (!QDir().mkpath(outFolder))
            throw Error(QStringLiteral("出力フォルダー %1 を作れません。").arg(outFolder));
        InputFile input(path);
        // peek leaves the stream where it is, so the reader created below still sees the version
        // line.
        const QByteArray first = input.device()->peek(1024);
        double version = 0;
        char type = ' ';
        char system = ' ';
        QByteArray padded = first.left(first.indexOf('\n'));
        while (padded.endsWith('\r'))
            padded.chop(1);
        // Tested before the general version check so that the user gets the specific advice to
        // expand the file first.
        if (padded.contains("CRINEX VERS"))
            throw Error(
                QStringLiteral("%1 は Compact RINEX です。先に展開してください。").arg(QFileInfo(path).fileName()));
        if (!readVersionLine(padded, &version, &type, &system))
            throw Error(QStringLiteral("%1 は RINEX のファイルではありません。").arg(QFileInfo(path).fileName()));
        // Type 'O' goes to the observation path, and the rest is left to the navigation reader.
        if (type == 'O') {
            ObsReader reader(input.device(), QFileInfo(path).fileName());
            const ObsHeader header = reader.readHeader();
            ObsEpoch epoch;
            EpochTime firstEpoch;
            while (reader.next(&epoch)) {
                // Event records and epochs without a time cannot date the file. The search stops
                // at the first usable epoch; if there is none, firstEpoch keeps year 0 and counts
                // as invalid.
                if (epoch.hasTime && !epoch.isEvent()) {
                    firstEpoch = epoch.time;
                    break;
                }
            }
            convertObservation(path, header, firstEpoch, target, outFolder, runTime, &report);
        } else {
            NavReader reader(input.device(), QFileInfo(path).fileName());
            const NavHeader header = reader.readHeader();
            convertNavigation(path, header, target, outFolder, runTime, &report);
        }
    } catch (const Error &e) {
        // A failed conversion reports no files, even if some paths were already added. Exceptions
        // of other types pass on to the caller.
        report.error = e.text();
        report.filesWritten.clear();
    }
    return report;
}

} // namespace Rinex
