/*
 * Exercises a simulated GPS data archive at two levels. The first tests call the generators
 * directly: station table, RINEX text, gzip archives and the station list page, with archive names
 * such as 00012380.10o selecting station, day, window and kind. The last two start a GsiSimProcess
 * and talk HTTP to it through fetch(), then compare what arrives with what the same generators
 * return in this process. That comparison works only because the generators give identical bytes
 * for identical names, which archiveIsGzipOfRinex checks. Most tests take their cases from a
 * matching _data slot.
 */
#include "CodePage932.h"
#include "GsiSim.h"
#include "GsiSimCore.h"
#include "Rinex.h"
#include "StationListPage.h"
#include "StationTable.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <QTimer>

#include <zlib.h>

#include <cmath>

using namespace GsiSim;
using namespace Qt::StringLiterals;

// Calendar time to the whole second, used as a test column. It has no comparison operator, so
// observationFile compares it field by field.
struct EpochTime
{
    int year, month, day, hour, minute, second;
};
Q_DECLARE_METATYPE(EpochTime)

namespace {

// Unpacks one complete gzip member. Truncated, corrupt or over-long input gives the marker
// "<damaged>" instead of a partial result, so a comparison with the expected text fails rather
// than matching by accident.
QByteArray inflateGzip(const QByteArray &gz)
{
    z_stream zs = {};
    // Adding 16 to the window bits makes zlib expect the gzip header and trailer and check the
    // trailer's CRC. Plain MAX_WBITS would reject this input, as it expects a zlib header.
    if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK)
        return {};
    QByteArray out;
    char buf[65536];
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(gz.constData()));
    zs.avail_in = uInt(gz.size());
    int rc = Z_OK;
    // inflate() returns Z_OK while it makes progress. Input that stops short ends the loop too,
    // because a call that can make no progress returns Z_BUF_ERROR.
    while (rc == Z_OK) {
        zs.next_out = reinterpret_cast<Bytef *>(buf);
        zs.avail_out = sizeof buf;
        rc = inflate(&zs, Z_NO_FLUSH);
        out.append(buf, qsizetype(sizeof buf - zs.avail_out));
    }
    // Leftover input counts as damage, so bytes after the trailer, or a second member, are not
    // accepted.
    const bool complete = rc == Z_STREAM_END && zs.avail_in == 0;
    inflateEnd(&zs);
    return complete ? out : QByteArray("<damaged>");
}

// FNAME of a gzip member, empty when absent.
QByteArray storedName(const QByteArray &gz)
{
    // The fixed gzip header is 10 bytes long and byte 3 holds the flags, where 0x08 announces a
    // stored name.
    if (gz.size() < 10 || !(gz.at(3) & 0x08))
        return {};
    // The name starts right after the fixed header as long as no extra field is flagged, and it
    // ends at a zero byte. Without that terminator the result is empty.
    const qsizetype end = gz.indexOf('\0', 10);
    return end < 0 ? QByteArray() : gz.mid(10, end - 10);
}

// Header records by label; every header line must put its label at column 61.
QMultiHash<QByteArray, QByteArray> headerRecords(const QList<QByteArray> &lines, qsizetype *bodyStart)
{
    // Keys are the untrimmed text from column 61 on, so a label with trailing blanks would not be
    // found by the lookups. Values keep their 60 columns of padding, which lets tests compare
    // exact layout or trim as they need.
    QMultiHash<QByteArray, QByteArray> records;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArray &line = lines.at(i);
        // One line of the wrong length rejects the whole header. *bodyStart is then left
        // untouched, so callers set it to 0 first and take a value above 0 as success.
        if (line.size() < 61 || line.size() > 80)
            return {};
        records.insert(line.mid(60), line.left(60));
        if (line.mid(60) == "END OF HEADER") {
            *bodyStart = i + 1;
            return records;
        }
    }
    return {};
}

int countMatches(const QByteArray &text, const QRegularExpression &re)
{
    int n = 0;
    for (auto it = re.globalMatch(QString::fromLatin1(text)); it.hasNext(); it.next())
        ++n;
    return n;
}

// What remains of a reply once it has been deleted. A status of 0 means that no HTTP status line
// was received, and a contentLength of -1 that the header was absent.
struct FetchResult
{
    int status = 0;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QByteArray body;
    QByteArray location;
    QByteArray contentType;
    qint64 contentLength = -1;
};

// Sends one request and blocks in a local event loop until the reply finishes or the time limit
// aborts it. Body data received before a failure is kept, which the fault tests need to judge
// cut-off transfers.
FetchResult fetch(QNetworkAccessManager &nam, const QUrl &url, const QByteArray &verb = "GET", int abortAfterMs = 30000)
{
    QNetworkRequest request(url);
    // Redirects must stay visible: followed automatically, a 302 would show up as the target's
    // status, and the simulator's log would gain extra requests.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // A custom "HEAD" verb would make Qt wait for the body that Content-Length announces.
    QNetworkReply *reply = verb == "HEAD" ? nam.head(request) : nam.sendCustomRequest(request, verb);
    FetchResult result;
    QEventLoop loop;
    // Data is collected as it arrives because abort() closes the reply, after which it can no
    // longer be read.
    QObject::connect(reply, &QNetworkReply::readyRead, &loop, [&] { result.body += reply->readAll(); });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // The reply is the timer's context object, so deleting the reply below also cancels a pending
    // abort.
    QTimer::singleShot(abortAfterMs, reply, &QNetworkReply::abort);
    // If the reply has already finished, its finished signal will not come again and the loop
    // would never quit.
    if (!reply->isFinished())
        loop.exec();
    // Picks up whatever the last readyRead left behind. An aborted reply is closed and is skipped
    // here.
    if (reply->isOpen())
        result.body += reply->readAll();
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    result.error = reply->error();
    result.location = reply->rawHeader("Location");
    result.contentType = reply->rawHeader("Content-Type");
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    result.contentLength = length.isValid() ? length.toLongLong() : -1;
    delete reply;
    return result;
}

// Builds the server path from the year and day coded in the name: 07592382.10o.gz becomes
// /data/GPS_products/2010/238/07592382.10o.gz. The day is padded to three digits. The name must be
// one that ArchiveName::parse accepts, since the result is used without a check; an unknown
// station such as 9999 still qualifies.
QString archivePath(const QString &name)
{
    const std::optional<ArchiveName> a = ArchiveName::parse(name);
    return QStringLiteral("/data/GPS_products/%1/%2/%3")
        .arg(a->year)
        .arg(a->dayOfYear, 3, 10, QLatin1Char('0'))
        .arg(name);
}

} // namespace

// Qt Test runs the private slots in the order declared. A slot whose name ends in _data is not a
// test itself: it fills the table of rows for the slot it is named after, which then runs once per
// row.
class TestGsiSim : public QObject
{
    Q_OBJECT

private slots:
    void stationTable();
    void stationDerivedValues_data();
    void stationDerivedValues();
    void observationFile_data();
    void observationFile();
    void navigationFile_data();
    void navigationFile();
    void archiveIsGzipOfRinex_data();
    void archiveIsGzipOfRinex();
    void nonexistentArchives_data();
    void nonexistentArchives();
    void stationListPage_data();
    void stationListPage();
    void stationListPageUsesWindowsCodePage();
    void endToEnd();
    void serverFaults_data();
    void serverFaults();
};

// Checks the shape of each table entry, then one station against outside coordinates. The size is
// tested as a range, so small changes to the table do not break the test.
void TestGsiSim::stationTable()
{
    const StationTable &table = StationTable::instance();
    QVERIFY2(table.size() >= 1240 && table.size() <= 1300, qPrintable(QString::number(table.size())));

    static const QRegularExpression elCode(QStringLiteral("^EL\\d{11}$"));
    QSet<QString> ids;
    QSet<QString> codes;
    for (const Station &s : table.stations()) {
        QVERIFY2(s.id.size() == 4, qPrintable(s.id));
        QVERIFY2(elCode.match(s.elCode).hasMatch(), qPrintable(s.elCode));
        QCOMPARE(s.number.size(), 6);
        // The four-character id is the tail of the six-character number. stationListPage relies on
        // this to get from a number printed on the page back to its station.
        QCOMPARE(s.number.right(4), s.id);
        QVERIFY(!s.name.isEmpty() && !s.prefecture.isEmpty() && !s.municipality.isEmpty());
        QVERIFY(s.publishedDate.contains(QRegularExpression(QStringLiteral("^\\d{4}/\\d\\d/\\d\\d$"))));
        ids.insert(s.id);
        codes.insert(s.elCode);
    }
    // A set drops duplicates, so equal sizes prove that no id, and below no code, occurs twice.
    QCOMPARE(ids.size(), table.size());
    QCOMPARE(codes.size(), table.size());

    // 三浦２: APPROX POSITION XYZ of its real GEONET file of 2005-04-02, a few metres off
    // the 2009 solution the table is built from.
    const Station *miura = table.find(u"0759");
    QVERIFY(miura);
    // The reference X is negative, hence the plus sign: each argument is a difference from the
    // reference, and hypot gives the distance in metres.
    QVERIFY(std::hypot(miura->ecefX + 3976219.5082, miura->ecefY - 3382372.5671, miura->ecefZ - 3652512.9849) < 5.0);
    // Plane rectangular zone IX, as an independent Redfearn series gives it.
    QVERIFY(std::fabs(miura->survey.planeX.toDouble() + 93071.541) < 0.01);
    QVERIFY(std::fabs(miura->survey.planeY.toDouble() + 19995.622) < 0.01);
}

// The prefecture alone does not settle the zone: the rows for 北海道 span XI to XIII, those for 東京都
// cover IX, XIV, XVIII and XIX, and those for 沖縄県 XV to XVII.
void TestGsiSim::stationDerivedValues_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("prefecture");
    QTest::addColumn<QString>("zone");

    QTest::newRow("Wakkanai") << u"0001"_s << u"稚内"_s << u"北海道"_s << u"XII"_s;
    QTest::newRow("Hakodate") << u"0022"_s << u"函館"_s << u"北海道"_s << u"XI"_s;
    QTest::newRow("Nemuro") << u"0006"_s << u"根室１"_s << u"北海道"_s << u"XIII"_s;
    QTest::newRow("Miura") << u"0759"_s << u"三浦２"_s << u"神奈川県"_s << u"IX"_s;
    QTest::newRow("Fukuchiyama") << u"1001"_s << u"福知山２"_s << u"京都府"_s << u"VI"_s;
    QTest::newRow("Kamitsushima") << u"0456"_s << u"上対馬"_s << u"長崎県"_s << u"I"_s;
    QTest::newRow("Hachijo") << u"5113"_s << u"八丈"_s << u"東京都"_s << u"IX"_s;
    QTest::newRow("Chichijima") << u"2003"_s << u"父島"_s << u"東京都"_s << u"XIV"_s;
    QTest::newRow("Minamitorishima") << u"1098"_s << u"南鳥島"_s << u"東京都"_s << u"XIX"_s;
    QTest::newRow("Okinotorishima") << u"1140"_s << u"沖ノ鳥島"_s << u"東京都"_s << u"XVIII"_s;
    QTest::newRow("Naha") << u"1096"_s << u"那覇"_s << u"沖縄県"_s << u"XV"_s;
    QTest::newRow("Yonaguni") << u"0499"_s << u"与那国"_s << u"沖縄県"_s << u"XVI"_s;
    QTest::newRow("Minamidaito") << u"0497"_s << u"南大東"_s << u"沖縄県"_s << u"XVII"_s;
}

void TestGsiSim::stationDerivedValues()
{
    QFETCH(QString, id);
    QFETCH(QString, name);
    QFETCH(QString, prefecture);
    QFETCH(QString, zone);

    const Station *s = StationTable::instance().find(id);
    QVERIFY(s);
    QCOMPARE(s->name, name);
    QCOMPARE(s->prefecture, prefecture);
    QCOMPARE(s->survey.planeZone, zone);
    QCOMPARE(s->survey.pointName, name);
    QCOMPARE(s->survey.referenceCode, s->elCode);
    // A plane position within a zone stays within a few hundred kilometres of its origin.
    QVERIFY(std::fabs(s->survey.planeX.toDouble()) < 400000);
    QVERIFY(std::fabs(s->survey.planeY.toDouble()) < 300000);
    QVERIFY(s->survey.latitude.contains(QRegularExpression(QStringLiteral("^\\d+°\\d\\d′\\d\\d\\.\\d{4}″$"))));
}

// The expected last epoch lies one 30-second step before the end of the window, so the count is
// the window length divided by 30 s: 86400 / 30 = 2880 for a day, 720 for six hours and 840 for
// seven.
void TestGsiSim::observationFile_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<EpochTime>("first");
    QTest::addColumn<EpochTime>("last");
    QTest::addColumn<int>("epochs");

    QTest::newRow("window 0, whole day") << u"00012380.10o"_s << EpochTime { 2010, 8, 26, 0, 0, 0 }
                                         << EpochTime { 2010, 8, 26, 23, 59, 30 } << 2880;
    QTest::newRow("window 1, 9-15 JST") << u"07592381.10o"_s << EpochTime { 2010, 8, 26, 0, 0, 0 }
                                        << EpochTime { 2010, 8, 26, 5, 59, 30 } << 720;
    QTest::newRow("window 5, seven hours")
        << u"21102385.10o"_s << EpochTime { 2010, 8, 26, 12, 0, 0 } << EpochTime { 2010, 8, 26, 18, 59, 30 } << 840;
    // Day 365 with a window starting at 21:00 has to carry over into the next day, month and year
    // at once.
    QTest::newRow("window 8, into the next day")
        << u"00013658.10o"_s << EpochTime { 2010, 12, 31, 21, 0, 0 } << EpochTime { 2011, 1, 1, 2, 59, 30 } << 720;
}

// Reads the generated observation file as a strict RINEX 2.11 parser would: the header by label,
// then the body epoch by epoch, with the number of satellites on each epoch line giving the number
// of lines to step over.
void TestGsiSim::observationFile()
{
    QFETCH(QString, name);
    QFETCH(EpochTime, first);
    QFETCH(EpochTime, last);
    QFETCH(int, epochs);

    const QByteArray rinex = rinexFor(name);
    QVERIFY(!rinex.isEmpty());
    QVERIFY(!rinex.contains('\r'));
    const QList<QByteArray> lines = rinex.split('\n');
    qsizetype body = 0;
    const QMultiHash<QByteArray, QByteArray> header = headerRecords(lines, &body);
    QVERIFY2(body > 0, "header lines must carry their label at column 61 and end with END OF HEADER");

    QCOMPARE(header.value("RINEX VERSION / TYPE"),
        QByteArray("     2.11           OBSERVATION DATA    G (GPS)             "));
    QCOMPARE(header.value("MARKER NAME").trimmed(), name.left(4).toLatin1());
    QVERIFY(header.value("OBSERVER / AGENCY").startsWith("GSI, JAPAN"));
    QCOMPARE(header.value("# / TYPES OF OBSERV").simplified(), QByteArray("4 L1 C1 L2 P2"));
    QCOMPARE(header.value("INTERVAL").trimmed().toDouble(), 30.0);
    QVERIFY(header.contains("PGM / RUN BY / DATE"));
    QVERIFY(header.contains("REC # / TYPE / VERS"));
    QVERIFY(header.contains("ANT # / TYPE"));
    QVERIFY(header.contains("ANTENNA: DELTA H/E/N"));
    QVERIFY(header.contains("WAVELENGTH FACT L1/2"));
    const QList<QByteArray> xyz = header.value("APPROX POSITION XYZ").simplified().split(' ');
    QCOMPARE(xyz.size(), 3);
    const double radius = std::hypot(xyz[0].toDouble(), xyz[1].toDouble(), xyz[2].toDouble());
    // The position must lie near the Earth's surface, between 6360 and 6390 km from its centre.
    QVERIFY2(radius > 6.36e6 && radius < 6.39e6, qPrintable(QString::number(radius)));

    // The field splits into six numbers and the time system. Seconds carry decimals, so they are
    // read as a double before being cut to an integer.
    auto checkHeaderTime = [](const QByteArray &field, const EpochTime &t) {
        const QList<QByteArray> f = field.simplified().split(' ');
        return f.size() == 7 && f[0].toInt() == t.year && f[1].toInt() == t.month && f[2].toInt() == t.day
            && f[3].toInt() == t.hour && f[4].toInt() == t.minute && int(f[5].toDouble()) == t.second && f[6] == "GPS";
    };
    QVERIFY2(checkHeaderTime(header.value("TIME OF FIRST OBS"), first), header.value("TIME OF FIRST OBS").constData());
    QVERIFY2(checkHeaderTime(header.value("TIME OF LAST OBS"), last), header.value("TIME OF LAST OBS").constData());

    // Body: epoch lines with 8-12 satellites, each followed by one line per satellite.
    static const QRegularExpression epochLine(
        QStringLiteral("^ (\\d\\d) ([ \\d]\\d) ([ \\d]\\d) ([ \\d]\\d) ([ \\d]\\d) ([ \\d]\\d\\.\\d{7})  0 ([ "
                       "\\d]\\d)((?:G[ \\d]\\d)+)$"));
    int epochCount = 0;
    int l1OnlyLines = 0;
    QList<EpochTime> seen;
    qsizetype i = body;
    while (i < lines.size() && !lines.at(i).isEmpty()) {
        const QRegularExpressionMatch m = epochLine.match(QString::fromLatin1(lines.at(i)));
        QVERIFY2(m.hasMatch(), lines.at(i).constData());
        const int sats = m.captured(7).trimmed().toInt();
        // RINEX 2 fits at most 12 satellites on an epoch line and continues on another line beyond
        // that. The limit is what lets the loop expect the data lines right after it.
        QVERIFY2(sats >= 8 && sats <= 12, lines.at(i).constData());
        // Each satellite takes three characters, G and a two-place number, so the list must be
        // exactly as long as the count promises.
        QCOMPARE(m.captured(8).size(), 3 * sats);
        seen.append({ 2000 + m.captured(1).toInt(), m.captured(2).trimmed().toInt(), m.captured(3).trimmed().toInt(),
            m.captured(4).trimmed().toInt(), m.captured(5).trimmed().toInt(),
            int(m.captured(6).trimmed().toDouble()) });
        for (int s = 1; s <= sats; ++s) {
            const QByteArray &data = lines.at(i + s);
            // An observation takes 14 characters plus two flag places. A line with only L1 and C1
            // therefore ends at 16 + 14 = 30, and one that also has L2 and P2 reaches 63.
            QVERIFY2(data.size() == 30 || data.size() == 63, data.constData());
            if (data.size() < 63)
                ++l1OnlyLines;
            // C1 is the second observation, so it starts after L1's 16 characters. It is a range
            // in metres, and 20,000 to 26,000 km is plausible for a GPS satellite seen from the
            // ground.
            const double c1 = data.mid(16, 14).trimmed().toDouble();
            QVERIFY2(c1 > 2.0e7 && c1 < 2.6e7, data.constData());
        }
        i += sats + 1;
        ++epochCount;
    }
    QCOMPARE(i, lines.size() - 1); // ends with one line feed
    QCOMPARE(epochCount, epochs);
    // Some satellites must lack L2 and P2, so that readers of the file meet short lines as well.
    QVERIFY(l1OnlyLines > 0);
    auto same = [](const EpochTime &a, const EpochTime &b) {
        return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour && a.minute == b.minute
            && a.second == b.second;
    };
    QVERIFY(same(seen.first(), first));
    QVERIFY(same(seen.last(), last));
}

// The leap seconds are the GPS-UTC difference on each date. The date prefix starts with the blank
// after the satellite number and pads month and day to two places.
void TestGsiSim::navigationFile_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("leapSeconds");
    QTest::addColumn<QByteArray>("datePrefix");

    QTest::newRow("2010, window 0") << u"00012380.10n"_s << 15 << QByteArray(" 10  8 26");
    QTest::newRow("2018, window 3") << u"07590153.18n"_s << 18 << QByteArray(" 18  1 15");
}

// Checks the header, then the body as fixed records of eight lines: one with satellite, time and
// three clock values, and seven indented ones.
void TestGsiSim::navigationFile()
{
    QFETCH(QString, name);
    QFETCH(int, leapSeconds);
    QFETCH(QByteArray, datePrefix);

    const QList<QByteArray> lines = rinexFor(name).split('\n');
    qsizetype body = 0;
    const QMultiHash<QByteArray, QByteArray> header = headerRecords(lines, &body);
    QVERIFY(body > 0);
    QVERIFY(header.value("RINEX VERSION / TYPE").startsWith("     2.11           N: GPS NAV DATA"));
    static const QRegularExpression dNumber(QStringLiteral("-?\\d\\.\\d+D[-+]\\d\\d"));
    QCOMPARE(countMatches(header.value("ION ALPHA"), dNumber), 4);
    QCOMPARE(countMatches(header.value("ION BETA"), dNumber), 4);
    // Only A0 and A1 are expected in D notation; T and W in the same field must not match.
    QCOMPARE(countMatches(header.value("DELTA-UTC: A0,A1,T,W"), dNumber), 2);
    QCOMPARE(header.value("LEAP SECONDS").trimmed().toInt(), leapSeconds);

    const qsizetype records = (lines.size() - 1 - body) / 8;
    // The division above rounds down, so multiplying back exposes stray lines: 165 body lines
    // would give 20 records and leave 5 over.
    QCOMPARE(body + records * 8, lines.size() - 1);
    QVERIFY(records >= 20);
    static const QRegularExpression firstLine(
        QStringLiteral("^[ \\d]\\d [ \\d]\\d [ \\d]\\d [ \\d]\\d [ \\d]\\d [ \\d]\\d [ \\d]\\d\\.\\d( "
                       "?-?\\d\\.\\d{12}D[-+]\\d\\d){3}$"));
    int onDay = 0;
    for (qsizetype r = 0; r < records; ++r) {
        const QByteArray &line = lines.at(body + r * 8);
        QVERIFY2(firstLine.match(QString::fromLatin1(line)).hasMatch(), line.constData());
        // The first two columns hold the satellite number. Records dated to other days are
        // allowed, but at least one must fall on the day the file is named for.
        if (line.mid(2, datePrefix.size()) == datePrefix)
            ++onDay;
        for (int k = 1; k < 8; ++k)
            QVERIFY(lines.at(body + r * 8 + k).startsWith("   "));
    }
    QVERIFY(onDay > 0);
}

void TestGsiSim::archiveIsGzipOfRinex_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("observation") << u"00012382.10o.gz"_s;
    QTest::newRow("navigation") << u"00012382.10n.gz"_s;
}

// Ties the two generators together: the archive must unpack to exactly what rinexFor() returns for
// the same name.
void TestGsiSim::archiveIsGzipOfRinex()
{
    QFETCH(QString, name);

    const QByteArray archive = archiveFor(name);
    QVERIFY(archive.startsWith("\x1f\x8b\x08"));
    // A second call must give the same bytes. A current time stamp in the gzip header, for one,
    // would break this and with it the comparisons with the server's replies.
    QCOMPARE(archiveFor(name), archive);
    QCOMPARE(storedName(archive), name.chopped(3).toLatin1());
    const QByteArray rinex = rinexFor(name);
    QCOMPARE(rinexFor(name), rinex);
    QCOMPARE(inflateGzip(archive), rinex);
    // rinexFor() takes the name with or without its .gz suffix.
    QCOMPARE(rinexFor(name.chopped(3)), rinex);
}

// The two day-366 rows differ in the year: 2012 is a leap year and 2010 is not, so the same day
// number exists in one and not in the other.
void TestGsiSim::nonexistentArchives_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("exists");

    QTest::newRow("known station") << u"00012382.10o.gz"_s << true;
    QTest::newRow("leap day 366") << u"00013660.12n.gz"_s << true;
    QTest::newRow("unknown station") << u"99992380.10o.gz"_s << false;
    QTest::newRow("day 366 of a common year") << u"00013660.10o.gz"_s << false;
    QTest::newRow("day 000") << u"00010000.10o.gz"_s << false;
    QTest::newRow("window 9") << u"00012389.10o.gz"_s << false;
    QTest::newRow("kind d") << u"00012380.10d.gz"_s << false;
    QTest::newRow("name too short") << u"0012380.10o.gz"_s << false;
    QTest::newRow("not an archive") << u"index.html"_s << false;
}

// An empty result is how both generators say that an archive does not exist, and they must agree
// on it.
void TestGsiSim::nonexistentArchives()
{
    QFETCH(QString, name);
    QFETCH(bool, exists);

    QCOMPARE(!rinexFor(name).isEmpty(), exists);
    QCOMPARE(!archiveFor(name).isEmpty(), exists);
}

// A limit of -1 asks for the full table. In the expected values, rows of -1 means that no header
// line may be found, and blankCells of -1 that the blanks are not compared.
void TestGsiSim::stationListPage_data()
{
    QTest::addColumn<QString>("variant");
    QTest::addColumn<int>("limit");
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("thirdHeader");
    QTest::addColumn<int>("blankCells");
    QTest::addColumn<int>("unclosedCells");

    const int all = int(StationTable::instance().size());
    QTest::newRow("normal") << u"normal"_s << -1 << all << u"局番"_s << -1 << 0;
    QTest::newRow("first 5") << u"normal"_s << 5 << 5 << u"局番"_s << -1 << 0;
    QTest::newRow("no stations") << u"normal"_s << 0 << 0 << u"局番"_s << 0 << 0;
    QTest::newRow("nbsp") << u"nbsp"_s << 30 << 30 << u"局番"_s << 13 << 0;
    QTest::newRow("missing-close") << u"missing-close"_s << 5 << 5 << u"局番"_s << -1 << 1;
    QTest::newRow("header-kyokubangou") << u"header-kyokubangou"_s << 3 << 3 << u"局番号"_s << -1 << 0;
    QTest::newRow("no-header") << u"no-header"_s << 3 << -1 << QString() << -1 << 0;
    QTest::newRow("empty") << u"empty"_s << -1 << -1 << QString() << -1 << 0;
}

// Walks the page the way the catalogue import does: header line found from line 1 on,
// nine header cells, two skipped lines, then nine cell lines and two lines per row.
void TestGsiSim::stationListPage()
{
    QFETCH(QString, variant);
    QFETCH(int, limit);
    QFETCH(int, rows);
    QFETCH(QString, thirdHeader);
    QFETCH(int, blankCells);
    QFETCH(int, unclosedCells);

    // The namespace is spelled out because inside this class the bare name would find the test
    // slot instead of the generator.
    const QByteArray bytes = GsiSim::stationListPage(variant, limit);
    if (variant == u"empty") {
        QVERIFY(bytes.isEmpty());
        return;
    }
    // Equal counts mean that there is no bare line feed, so splitting on CR LF below yields the
    // true lines.
    QCOMPARE(bytes.count("\r\n"), bytes.count('\n'));
    bool valid = false;
    const QString text = GsiSim::CodePage932::decode(bytes, &valid);
    QVERIFY(valid);
    const QStringList lines = text.split(QStringLiteral("\r\n"));

    qsizetype at = 1;
    while (at < lines.size() && !lines.at(at).contains(u"都道府県名"))
        ++at;
    // For a page without a header the search must have run off the end.
    if (rows < 0) {
        QCOMPARE(at, lines.size());
        return;
    }
    QVERIFY(at < lines.size());
    const QStringList heads = { u"<th>都道府県名</th>"_s, u"<th>コード</th>"_s, u"<th>"_s + thirdHeader + u"</th>"_s,
        u"<th>名称</th>"_s, u"<th>市町村</th>"_s, u"<th>地理院掲載施設名</th>"_s, u"<th>確認施設名</th>"_s,
        u"<th>公開年月日</th>"_s, u"<th>備考</th>"_s };
    QCOMPARE(lines.mid(at, 9), heads);
    at += 9;

    const QStringList openTags = { u"<td>"_s, u"<td>"_s, u"<td align=\"right\">"_s,
        u"<td class=\"hpb-cnt-tb-cell1\">"_s, u"<td>"_s, u"<td>"_s, u"<td>"_s, u"<td>"_s, u"<td>"_s };
    int stationRows = 0;
    int blanks = 0;
    int unclosed = 0;
    QStringList separator = { u"</tr>"_s, u"<tr>"_s };
    // On entry, at points to the two lines after the last cell read, whether header or data. They
    // either open another row or close the table, so a page with no stations leaves on the first
    // pass.
    for (;;) {
        // mid() returns fewer lines near the end, so a page whose table is never closed fails here
        // rather than being read past its end.
        QCOMPARE(lines.mid(at, 2).size(), 2);
        const QStringList gap = lines.mid(at, 2);
        at += 2;
        if (gap.at(1) == u"</table>") {
            QCOMPARE(gap.at(0), u"</tr>"_s);
            break;
        }
        QCOMPARE(gap, separator);
        for (int c = 0; c < 9; ++c) {
            const QString &line = lines.at(at + c);
            QVERIFY2(line.startsWith(openTags.at(c)), qPrintable(line));
            if (!line.endsWith(u"</td>"))
                ++unclosed;
            // A blank cell holds just a non-breaking space entity. The ninth column, 備考, is left
            // out of the count.
            if (c < 8 && line == openTags.at(c) + u"&#160;</td>"_s)
                ++blanks;
        }
        // Takes the six characters after the opening tag; the last four are the station id. The
        // code in the second cell must then belong to the same station.
        const QString number = lines.at(at + 2).mid(openTags.at(2).size(), 6);
        const Station *station = StationTable::instance().find(number.right(4));
        QVERIFY2(station, qPrintable(number));
        QCOMPARE(lines.at(at + 1), u"<td>"_s + station->elCode + u"</td>"_s);
        at += 9;
        ++stationRows;
    }
    QCOMPARE(stationRows, rows);
    QCOMPARE(unclosed, unclosedCells);
    if (blankCells >= 0)
        QCOMPARE(blanks, blankCells);
    QVERIFY(lines.mid(at).join(QString()).contains(u"</html>"));
}

void TestGsiSim::stationListPageUsesWindowsCodePage()
{
    const QByteArray page = GsiSim::stationListPage(PageVariant::Normal);
    // ～ (U+FF5E), ① and 髙 exist only in the Windows variant of Shift_JIS.
    QVERIFY(page.contains("\x81\x60"));
    QVERIFY(page.contains("\x87\x40"));
    QVERIFY(page.contains("\xfb\xfc"));
    // Matching bytes could straddle two characters, so the decoded text is checked for the same
    // three characters as well.
    const QString text = GsiSim::CodePage932::decode(page);
    QVERIFY(text.contains(u'～') && text.contains(u'①') && text.contains(u'髙'));
    QVERIFY(!text.contains(QChar::ReplacementCharacter));

    const QByteArray big = GsiSim::stationListPage(PageVariant::Big);
    QVERIFY(big.size() >= 10 * 1024 * 1024);
    // The large page must repeat the station table a whole number of times, with no partly written
    // pass, and below it must end with the same closing part as the normal page.
    QCOMPARE(big.count("<td align=\"right\">") % StationTable::instance().size(), 0);
    QVERIFY(big.endsWith(page.mid(page.lastIndexOf("</table>"))));
}

// Runs a session against a live simulator and then checks its log. The order of the fetches
// matters, because the log is compared by index and by total count.
void TestGsiSim::endToEnd()
{
    // The pattern hides the navigation archives only. The observation archive requested below has
    // the same station, day and window, so its success shows that the pattern decides and not the
    // station.
    GsiSimProcess sim({ u"--missing"_s, u"*n.gz"_s });
    QVERIFY2(sim.isReady(), qPrintable(sim.errorString()));
    QNetworkAccessManager nam;

    const FetchResult head = fetch(nam, sim.url(u"/index.html"_s), "HEAD");
    QCOMPARE(head.status, 200);
    QVERIFY(head.body.isEmpty());

    const QString present = u"07592382.10o.gz"_s;
    const FetchResult archive = fetch(nam, sim.url(archivePath(present)));
    QCOMPARE(archive.status, 200);
    QCOMPARE(archive.contentType, QByteArray("application/x-gzip"));
    QCOMPARE(archive.contentLength, archive.body.size());
    QVERIFY(archive.body == archiveFor(present));

    const FetchResult navigation = fetch(nam, sim.url(archivePath(u"07592382.10n.gz"_s)));
    QCOMPARE(navigation.status, 302);
    QCOMPARE(navigation.location, sim.url(u"/404.htm"_s).toEncoded());
    const FetchResult unknown = fetch(nam, sim.url(u"/data/GPS_products/2010/238/99992382.10o.gz"_s));
    QCOMPARE(unknown.status, 302);
    // The archive exists but under day 238; asking for it in folder 237 must be treated like a
    // missing file.
    const FetchResult wrongFolder = fetch(nam, sim.url(u"/data/GPS_products/2010/237/07592382.10o.gz"_s));
    QCOMPARE(wrongFolder.status, 302);
    QCOMPARE(fetch(nam, sim.url(u"/404.htm"_s)).status, 200);

    const FetchResult page = fetch(nam, sim.url(u"/mss/denshitsu.html"_s));
    QCOMPARE(page.status, 200);
    QCOMPARE(page.contentType, QByteArray("text/html; charset=Shift_JIS"));
    QVERIFY(page.body == GsiSim::stationListPage(PageVariant::Normal));

    QCOMPARE(sim.requestedTargets(u"HEAD"_s), QStringList { u"/index.html"_s });
    const QStringList log = sim.requests();
    // Seven fetches, seven entries: redirects are not followed, so each fetch leaves one line,
    // made of verb, target, status and body size.
    QCOMPARE(log.size(), 7);
    QCOMPARE(log.at(0), u"HEAD /index.html 200 0"_s);
    QCOMPARE(log.at(1), u"GET "_s + archivePath(present) + u" 200 "_s + QString::number(archive.body.size()));
    // Only the start is compared, as the size of the redirect's body is not fixed here.
    QVERIFY(log.at(2).startsWith(u"GET /data/GPS_products/2010/238/07592382.10n.gz 302 "_s));
    sim.clearRequests();
    QVERIFY(sim.requests().isEmpty());
}

// Each row starts the simulator with its own arguments and states what the client should see. A
// status of 0 stands for no answer at all. A redirect counts as success since it is not followed,
// while a 404 is an error to QNetworkReply.
void TestGsiSim::serverFaults_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("archive");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("fails");
    QTest::addColumn<QString>("body"); // full, empty, partial (a cut-off prefix), some, any
    QTest::addColumn<QString>("location");
    QTest::addColumn<bool>("hangs"); // the client has to give up

    const QString o = u"00012382.10o.gz"_s;
    const QString n = u"00012382.10n.gz"_s;
    // An empty location switches off the Location checks in serverFaults.
    const QString none;
    auto fault = [](const QString &mode) { return QStringList { u"--fault"_s, mode }; };

    QTest::newRow("cut") << fault(u"cut"_s) << o << 200 << true << u"partial"_s << none << false;
    QTest::newRow("stall") << fault(u"stall"_s) << o << 200 << true << u"partial"_s << none << true;
    QTest::newRow("trickle") << fault(u"trickle"_s)
            + QStringList { u"--trickle-ms"_s, u"2"_s, u"--trickle-bytes"_s, u"8192"_s }
                             << n << 200 << false << u"full"_s << none << false;
    QTest::newRow("redirect-other") << fault(u"redirect-other"_s) << o << 302 << false << u"any"_s << u"/moved.html"_s
                                    << false;
    QTest::newRow("redirect-loop") << fault(u"redirect-loop"_s) << o << 302 << false << u"any"_s << archivePath(o)
                                   << false;
    QTest::newRow("empty") << fault(u"empty"_s) << o << 200 << false << u"empty"_s << none << false;
    // The fault is limited to names ending in n.gz, so the observation archive must arrive whole.
    QTest::newRow("fault-match spares others") << fault(u"empty"_s) + QStringList { u"--fault-match"_s, u"*n.gz"_s }
                                               << o << 200 << false << u"full"_s << none << false;
    QTest::newRow("reset") << fault(u"reset"_s) << o << 0 << true << u"empty"_s << none << false;
    QTest::newRow("no-answer") << fault(u"no-answer"_s) << o << 0 << true << u"empty"_s << none << true;
    QTest::newRow("endless-headers") << fault(u"endless-headers"_s) << o << 0 << true << u"empty"_s << none << true;
    QTest::newRow("endless-body") << fault(u"endless-body"_s) << o << 200 << true << u"some"_s << none << true;
    QTest::newRow("missing-mode 404") << QStringList { u"--missing-mode"_s, u"404"_s } << u"99992382.10o.gz"_s << 404
                                      << true << u"any"_s << none << false;
}

// Starts a fresh simulator for the row, makes one request and compares the outcome with the row's
// columns. The body kind "any" matches none of the branches and is left unchecked.
void TestGsiSim::serverFaults()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, archive);
    QFETCH(int, status);
    QFETCH(bool, fails);
    QFETCH(QString, body);
    QFETCH(QString, location);
    QFETCH(bool, hangs);

    GsiSimProcess sim(arguments);
    QVERIFY2(sim.isReady(), qPrintable(sim.errorString()));
    QNetworkAccessManager nam;
    // Rows that hang end only through the abort, which also makes the reply report an error. For
    // them 600 ms keeps the run short, yet it must be enough for "stall" and "endless-body" to
    // deliver their status and first data.
    const FetchResult r = fetch(nam, sim.url(archivePath(archive)), "GET", hangs ? 600 : 30000);

    QCOMPARE(r.status, status);
    QCOMPARE(r.error != QNetworkReply::NoError, fails);
    const QByteArray expected = archiveFor(archive);
    if (body == u"full")
        QVERIFY(r.body == expected);
    else if (body == u"empty")
        QVERIFY(r.body.isEmpty());
    else if (body == u"partial")
        QVERIFY2(!r.body.isEmpty() && r.body.size() < expected.size() && expected.startsWith(r.body),
            qPrintable(QString::number(r.body.size())));
    else if (body == u"some")
        QVERIFY(r.body.startsWith(expected.left(1024)));
    if (!location.isEmpty()) {
        // Only the end is compared, so the header may hold a full URL or just a path. Excluding
        // 404.htm below tells a fault redirect from the ordinary one for a missing file.
        QVERIFY(r.location.endsWith(location.toLatin1()));
        QVERIFY(!r.location.contains("404.htm"));
    }
    // The client may retry once after a reset; every request is for the one archive.
    const QStringList targets = sim.requestedTargets(u"GET"_s);
    QVERIFY(!targets.isEmpty());
    QCOMPARE(targets.count(archivePath(archive)), targets.size());
}

// Supplies main() with an application object, which the event loop in fetch() needs. The .moc file
// is included after it because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(TestGsiSim)
#include "tst_gsisim.moc"
