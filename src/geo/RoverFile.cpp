/*
 * Finds where and when a receiver observed, from RINEX text that may be gzip-packed or in Compact
 * form. read picks the stream and hands it to readText, which takes the position and times from
 * the header. If a time is missing there, spanFromEpochs reads on from the same device, so it must
 * still stand just past the header. Compact records cannot be scanned that way; readText fails on
 * them and read starts again through the decoder set with setCompactDecoder, which therefore has
 * to be installed beforehand. Times stay in the file's own time system until toGps converts them
 * at the end.
 */
#include "RoverFile.h"

#include "geo/ObservationWindow.h"
#include "rinex/GzipReader.h"
#include "rinex/RinexTime.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cmath>

namespace RoverFile {

namespace {

// Headers are 80 columns; a longer line means the file is not what it claims to be.
constexpr qint64 MaxLine = 4096;
// Bounds the header loop for input that never shows END OF HEADER; such a file is then refused as
// having no header end.
constexpr int MaxHeaderLines = 5000;

// A static inside a function is built on first use, so the decoder can be set during start-up
// whatever the order of initialisation. While it is empty, read simply keeps its first result.
CompactDecoder &compactDecoder()
{
    static CompactDecoder decoder;
    return decoder;
}

Result failure(const QString &message) { return { std::nullopt, message }; }

// Header labels begin at column 61. A shorter line gives an empty label, which matches nothing.
QString label(const QByteArray &line) { return QString::fromLatin1(line.mid(60)).trimmed(); }

// A RINEX date and time, four- or two-digit year (two-digit years 80-99 are 1980-1999), read
// by the same field rules as the RINEX readers.
std::optional<QDateTime> rinexTime(const QByteArray &text)
{
    Rinex::EpochTime t;
    if (!Rinex::EpochTime::parseFields(text, &t))
        return std::nullopt;
    const QDate date(t.year, t.month, t.day);
    // Seconds up to just under 61 pass, so that a leap second written as 60 is accepted.
    if (!date.isValid() || t.hour > 23 || t.minute > 59 || t.secondTicks >= 61 * Rinex::EpochTime::TicksPerSecond)
        return std::nullopt;
    // Rounds to the nearest millisecond: 4999 ticks give 0, 5000 give 1. The seconds are added
    // afterwards because QTime rejects 60; this way 23:59:60 becomes 0:00:00 of the next day.
    // Qt::UTC only keeps local clock changes out and does not mean the value is UTC.
    const qint64 ms = (t.secondTicks + 5000) / 10000;
    return QDateTime(date, QTime(t.hour, t.minute), Qt::UTC).addMSecs(ms);
}

// TIME OF FIRST OBS / TIME OF LAST OBS: six fields in the first 43 columns.
std::optional<QDateTime> headerTime(const QByteArray &line) { return rinexTime(line.left(43)); }

} // namespace

void setCompactDecoder(CompactDecoder decoder) { compactDecoder() = std::move(decoder); }

QDateTime toGps(const QDateTime &time, const QString &timeSystem)
{
    const QString system = timeSystem.trimmed().toUpper();
    // The leap seconds depend on the date: midnight UTC on 2020/01/01 becomes 0:00:18.
    if (system == QLatin1String("GLO") || system == QLatin1String("UTC"))
        return time.addSecs(ObservationWindow::gpsMinusUtc(time));
    if (system == QLatin1String("BDT"))
        return time.addSecs(14); // BeiDou time started 14 s behind GPS time
    return time; // GPS, QZSS, Galileo and NavIC keep GPS time's seconds
}

// Returns the earliest and latest epoch after the header. observationTypes matters only for
// version 2, whose records can be stepped over only by counting lines. Check error before using
// the times, since epochs read before a bad line remain in the span.
Span spanFromEpochs(QIODevice &records, int majorVersion, int observationTypes)
{
    Span span;
    qint64 lineNumber = 0;
    auto readLine = [&] {
        ++lineNumber;
        return records.readLine(MaxLine);
    };
    // Stops at the end of the data, so an overlarge count cannot keep it looping; a negative count
    // skips nothing.
    auto skip = [&](qint64 lines) {
        for (qint64 i = 0; i < lines && !records.atEnd(); ++i)
            readLine();
    };
    // Compares both ways, so epochs need not be in time order.
    auto note = [&](const QDateTime &t) {
        if (!span.first.isValid() || t < span.first)
            span.first = t;
        if (!span.last.isValid() || t > span.last)
            span.last = t;
    };
    // Rounds up: 5 types need one line, 6 need two. An unknown number (0) still counts as one
    // line.
    const qint64 linesPerSatellite = qMax(1, (observationTypes + 4) / 5);

    while (!records.atEnd()) {
        const QByteArray line = readLine();
        if (line.trimmed().isEmpty())
            continue;
        if (majorVersion >= 3) {
            if (!line.startsWith('>'))
                continue;
            // Without the '>' the fields are six for the time, then flag and count, so the count
            // is f[7]. Should it run into the flag, fewer fields remain and it becomes 0; that
            // does no harm, as lines without '>' are passed over anyway.
            const QList<QByteArray> f = line.mid(1).simplified().split(' ');
            const char flag = line.size() > 31 ? line.at(31) : '0';
            const qint64 count = f.size() >= 8 ? f[7].toLongLong() : 0;
            // Flags 2 to 5 mark events. The count is then a number of plain lines to pass over,
            // and the time may be blank, so this comes before the time is parsed.
            if (flag >= '2' && flag <= '5') {
                skip(count);
                continue;
            }
            const std::optional<QDateTime> t = rinexTime(line.mid(1, 28));
            if (!t) {
                span.error = QStringLiteral("%1 行目 (見出しの後) のエポックの時刻を読み取れません。").arg(lineNumber);
                return span;
            }
            // Flag 6 brings cycle-slip records, not observations, so its time must not widen the
            // span.
            if (flag != '6')
                note(*t);
            skip(count);
            continue;
        }
        const char flag = line.size() > 28 ? line.at(28) : ' ';
        const qint64 count = line.mid(29, 3).trimmed().toLongLong();
        if (flag >= '2' && flag <= '5') {
            skip(count);
            continue;
        }
        const std::optional<QDateTime> t = rinexTime(line.left(26));
        // Version 2 epoch lines have no leading mark. If the line count goes wrong, a data line
        // turns up here, and these checks stop the scan instead of taking it for an epoch.
        if (!t || (flag != '0' && flag != '1' && flag != '6' && flag != ' ')) {
            span.error = QStringLiteral("%1 行目 (見出しの後) を観測エポックとして読み取れません。").arg(lineNumber);
            return span;
        }
        // Cycle-slip records are laid out like observations, so they are skipped by the same sum.
        // With 14 satellites and 7 types that is 13 / 12 = 1 continuation line plus 14 * 2 data
        // lines, 29 in all.
        if (flag != '6')
            note(*t);
        // More than 12 satellites continue the epoch line; each satellite then takes one
        // line per five observation types.
        skip((count - 1) / 12 + count * linesPerSatellite);
    }
    if (!span.first.isValid())
        span.error = QStringLiteral("観測エポックが一つもありません。");
    return span;
}

// Parses the header and completes the time span. name serves only the messages. On success the
// device may stand after the header or at the end of the data, depending on whether the epochs
// were needed.
Result readText(QIODevice &text, const QString &name)
{
    Info info;
    bool sawVersion = false;
    bool sawPosition = false;
    bool sawEnd = false;
    int majorVersion = 0;
    int observationTypes = 0;
    QChar satelliteSystem;
    QString timeSystem;
    std::optional<QDateTime> first;
    std::optional<QDateTime> last;

    for (int n = 0; n < MaxHeaderLines && !text.atEnd(); ++n) {
        const QByteArray line = text.readLine(MaxLine);
        const QString l = label(line);
        // The two Compact lines count only as the very first lines; the RINEX version line must
        // follow directly.
        if (n == 0 && l == QLatin1String("CRINEX VERS   / TYPE")) {
            info.compact = true;
            continue;
        }
        if (n == 1 && info.compact && l == QLatin1String("CRINEX PROG / DATE"))
            continue;
        if (!sawVersion) {
            if (l != QLatin1String("RINEX VERSION / TYPE")) {
                return failure(QStringLiteral("「%1」は RINEX の観測ファイルではありません "
                                              "(先頭に RINEX VERSION / TYPE の行がありません)。")
                                   .arg(name));
            }
            sawVersion = true;
            info.versionText = QString::fromLatin1(line.left(9)).trimmed();
            bool ok = false;
            majorVersion = int(std::floor(info.versionText.toDouble(&ok)));
            const char type = line.size() > 20 ? line.at(20) : ' ';
            satelliteSystem = line.size() > 40 ? QLatin1Char(line.at(40)) : QLatin1Char(' ');
            if (!ok || majorVersion < 2 || majorVersion > 4) {
                return failure(
                    QStringLiteral("「%1」の RINEX バージョン「%2」には対応していません (2.x、3.x、4.x のみ)。")
                        .arg(name, info.versionText));
            }
            if (type != 'O') {
                return failure(QStringLiteral("「%1」は観測ファイルではありません (種類「%2」)。"
                                              "受信機の観測ファイル (o ファイル) を選んでください。")
                                   .arg(name, QString(QLatin1Char(type)).trimmed()));
            }
            continue;
        }
        if (l == QLatin1String("END OF HEADER")) {
            sawEnd = true;
            break;
        }
        if (l == QLatin1String("MARKER NAME")) {
            info.markerName = QString::fromLatin1(line.left(60)).trimmed();
        } else if (l == QLatin1String("APPROX POSITION XYZ")) {
            const QList<QByteArray> f = line.left(42).simplified().split(' ');
            bool ok[3] = {};
            if (f.size() >= 3) {
                info.xyz = { f[0].toDouble(&ok[0]), f[1].toDouble(&ok[1]), f[2].toDouble(&ok[2]) };
            }
            // Stays false when a coordinate is absent or unreadable, which leads to the refusal
            // below.
            sawPosition = ok[0] && ok[1] && ok[2];
        } else if (l == QLatin1String("# / TYPES OF OBSERV") && observationTypes == 0) {
            // Continuation lines carry the same label with a blank count; taking only the first
            // number keeps them from resetting it to 0.
            observationTypes = line.left(6).trimmed().toInt();
        } else if (l == QLatin1String("TIME OF FIRST OBS")) {
            first = headerTime(line);
            // The time system is read from this line only and applied to both ends of the span.
            timeSystem = QString::fromLatin1(line.mid(48, 3)).trimmed();
            if (!first)
                return failure(QStringLiteral("「%1」の TIME OF FIRST OBS を読み取れません。").arg(name));
        } else if (l == QLatin1String("TIME OF LAST OBS")) {
            last = headerTime(line);
            if (!last)
                return failure(QStringLiteral("「%1」の TIME OF LAST OBS を読み取れません。").arg(name));
        }
    }
    if (!sawEnd) {
        return failure(QStringLiteral("「%1」の見出しに END OF HEADER がありません。ファイルが壊れているか、"
                                      "RINEX の観測ファイルではありません。")
                           .arg(name));
    }
    if (!sawPosition) {
        return failure(QStringLiteral("「%1」の見出しに APPROX POSITION XYZ (観測点の概略位置) がありません。"
                                      "位置が分からないため、近くの基準点を探せません。")
                           .arg(name));
    }
    // The earth's radius is about 6357 to 6378 km, so the limits in metres leave some room for
    // height. A position of all zeros, as a receiver without a fix may write, has radius 0 and is
    // refused.
    const double radius = std::sqrt(info.xyz.x * info.xyz.x + info.xyz.y * info.xyz.y + info.xyz.z * info.xyz.z);
    if (radius < 6.3e6 || radius > 6.4e6) {
        return failure(QStringLiteral("「%1」の APPROX POSITION XYZ (%2, %3, %4) は地表の位置ではありません。"
                                      "受信機で概略位置を記録した観測ファイルを使ってください。")
                           .arg(name)
                           .arg(info.xyz.x, 0, 'f', 3)
                           .arg(info.xyz.y, 0, 'f', 3)
                           .arg(info.xyz.z, 0, 'f', 3));
    }
    info.position = Geodesy::fromXyz(info.xyz);

    // With no system named, a pure GLONASS file (R) counts in UTC, other files in GPS time.
    if (timeSystem.isEmpty())
        timeSystem = satelliteSystem == u'R' ? QStringLiteral("GLO") : QStringLiteral("GPS");

    if (!first || !last) {
        // Compact epochs are stored as differences from earlier lines, so the scan below cannot
        // read them. This failure lets read try the decoder.
        if (info.compact) {
            return failure(
                QStringLiteral("「%1」(Compact RINEX) の見出しに TIME OF FIRST OBS / TIME OF LAST OBS がなく、"
                               "観測時間を求められません。")
                    .arg(name));
        }
        const Span span = spanFromEpochs(text, majorVersion, observationTypes);
        if (!span.error.isEmpty())
            return failure(QStringLiteral("「%1」: %2").arg(name, span.error));
        // A time the header did give is kept; the scan fills only the gap.
        if (!first)
            first = span.first;
        if (!last)
            last = span.last;
        info.spanFromHeader = false;
    }
    info.firstGps = toGps(*first, timeSystem);
    info.lastGps = toGps(*last, timeSystem);
    // Equal times pass, so a file with a single epoch is accepted.
    if (info.lastGps < info.firstGps) {
        return failure(QStringLiteral("「%1」の観測の終わり (%2) が始まり (%3) より前になっています。")
                           .arg(name, info.lastGps.toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")),
                               info.firstGps.toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"))));
    }
    return { info, QString() };
}

Result read(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    const QString shown = QDir::toNativeSeparators(path);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return failure(QStringLiteral("ファイル「%1」を開けません: %2").arg(shown, file.errorString()));
    // peek leaves the bytes in place, so whichever reader follows still starts at the first byte.
    const QByteArray magic = file.peek(2);

    auto openText = [&](QFile &f) -> std::unique_ptr<QIODevice> {
        // 1f 8b opens a gzip stream. A null result means the file is read as it is.
        if (f.peek(2) == QByteArray("\x1f\x8b", 2))
            return std::make_unique<Rinex::GzipReader>(&f);
        return nullptr;
    };

    if (magic == QByteArray("\x1f\x9d", 2)) {
        return failure(QStringLiteral("「%1」は UNIX compress (.Z) 形式です。展開してから指定するか、"
                                      "gzip 形式のファイルを使ってください。")
                           .arg(name));
    }
    std::unique_ptr<QIODevice> gzip = openText(file);
    QIODevice &text = gzip ? *gzip : static_cast<QIODevice &>(file);
    Result result = readText(text, name);
    // Checked whether or not readText succeeded: a cut archive looks like text that ends early,
    // which would give a misleading message or too short a span. The cast holds because openText
    // creates no other type.
    if (gzip && static_cast<Rinex::GzipReader *>(gzip.get())->failed()) {
        return failure(
            QStringLiteral("「%1」の gzip 圧縮を展開できません。ファイルが途中で切れているか壊れています。").arg(name));
    }
    if (result.info || !compactDecoder())
        return result;

    // A Compact file whose header gives no span: decode it and read the epochs.
    QFile again(path);
    // A second file object starts from the first byte again, as readText has already moved through
    // the first. If it cannot be opened, the first error stands.
    if (!again.open(QIODevice::ReadOnly))
        return result;
    std::unique_ptr<QIODevice> gzip2 = openText(again);
    QIODevice &compact = gzip2 ? *gzip2 : static_cast<QIODevice &>(again);
    const QByteArray first = compact.peek(80);
    if (!first.contains("CRINEX VERS"))
        return result;
    // The decoder may draw on compact while it is read, so again and gzip2 are declared earlier
    // and destroyed later than decoded.
    std::unique_ptr<QIODevice> decoded = compactDecoder()(compact);
    if (!decoded)
        return result;
    Result decodedResult = readText(*decoded, name);
    // readText sets this mark from the CRINEX line, which decoded text no longer has, so it is
    // restored here.
    if (decodedResult.info)
        decodedResult.info->compact = true;
    return decodedResult;
}

} // namespace RoverFile
