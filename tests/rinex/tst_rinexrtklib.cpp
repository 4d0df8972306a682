/*
 * Checks converted RINEX files by their effect: RTKLIB's rnx2rtkp computes a station position from
 * the original files and from their 3.02 and 2.11 conversions, and the positions must agree. Each
 * test puts an observation and a navigation file into a temporary folder and hands them to
 * compare(), which converts them, runs the program on each set and measures the distances. The
 * program is looked up once in initTestCase(), and without it the whole test is skipped.
 */
#include "RinexTestData.h"
#include "TestFolder.h"

#include "rinex/RinexConversion.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <cmath>

using namespace Rinex;
using namespace RinexTestData;

namespace {

// An ECEF position in metres. epochs is the number of solutions averaged into it, and 0 means that
// there is no position.
struct Xyz
{
    double x = 0;
    double y = 0;
    double z = 0;
    int epochs = 0;
};

double distance(const Xyz &a, const Xyz &b)
{
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

// The mean single-point position rnx2rtkp computes from the files, in ECEF.
Xyz position(const QString &program, const QString &config, const QStringList &files, const QString &outFile)
{
    QProcess p;
    // -p 0 selects single-point positioning and -e asks for x, y, z output in place of latitude
    // and longitude. The input files have to follow the options.
    p.start(program,
        QStringList { QStringLiteral("-k"), config, QStringLiteral("-p"), QStringLiteral("0"), QStringLiteral("-e"),
            QStringLiteral("-o"), outFile }
            + files);
    if (!p.waitForFinished(120000))
        qFatal("rnx2rtkp did not finish");
    Xyz sum;
    QFile out(outFile);
    if (!out.open(QIODevice::ReadOnly))
        return sum;
    for (const QByteArray &l : lines(out.readAll())) {
        if (l.startsWith('%'))
            continue;
        // A solution line starts with date and time, so x, y and z are fields 2 to 4, and a line
        // with fewer than five fields is passed over.
        const QList<QByteArray> f = l.simplified().split(' ');
        if (f.size() < 5)
            continue;
        sum.x += f[2].toDouble();
        sum.y += f[3].toDouble();
        sum.z += f[4].toDouble();
        ++sum.epochs;
    }
    // Without a solution the sums stay 0 and are not divided. The caller sees that from epochs.
    if (sum.epochs > 0) {
        sum.x /= sum.epochs;
        sum.y /= sum.epochs;
        sum.z /= sum.epochs;
    }
    return sum;
}

// The station position from the observation header: three values in the first 60 characters, with
// the label behind them. Without that header line the result is the centre of the Earth, which the
// 30 m check in compare() cannot pass.
Xyz approxPosition(const QString &obs)
{
    for (const QByteArray &l : headerOf(lines(readAll(obs)))) {
        if (l.mid(60).trimmed() == "APPROX POSITION XYZ") {
            const QList<QByteArray> f = l.left(60).simplified().split(' ');
            return Xyz { f[0].toDouble(), f[1].toDouble(), f[2].toDouble(), 1 };
        }
    }
    return Xyz();
}

} // namespace

class TestRinexRtklib : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void positionsAgree_data();
    void positionsAgree();
    void decodedHour();

private:
    void compare(const QString &obs, const QString &nav, int navSystems);
    QString m_program;
};

void TestRinexRtklib::initTestCase()
{
    m_program = QStandardPaths::findExecutable(QStringLiteral("rnx2rtkp"));
    // A skip in initTestCase() skips all tests of the class, so the tests can rely on m_program
    // being set.
    if (m_program.isEmpty())
        QSKIP("rnx2rtkp (Debian package rtklib) is not installed");
}

// Converts obs + nav to 3.02 and to 2.11 and checks that RTKLIB positions the station from
// each as from the originals: within 1 m of each other, within 30 m of APPROX POSITION XYZ.
void TestRinexRtklib::compare(const QString &obs, const QString &nav, int navSystems)
{
    TestFolder folder;
    const QString config = folder.file(QStringLiteral("spp.conf"));
    write(config, "pos1-navsys       =" + QByteArray::number(navSystems) + "\n");
    QMap<Target, QStringList> converted;
    for (Target target : { Target::Rinex302, Target::Rinex211 }) {
        // One folder for each target.
        const QString dir = folder.file(RinexConversion::targetText(target));
        for (const QString &input : { obs, nav }) {
            const ConversionReport r = RinexConversion::convertFile(input, target, dir);
            QVERIFY2(r.ok(), qPrintable(r.error));
            // Collects the observation file's output first and then the navigation file's, so each
            // target has the full set that rnx2rtkp needs.
            converted[target] += r.filesWritten;
        }
    }
    const Xyz approx = approxPosition(obs);
    const Xyz original = position(m_program, config, { obs, nav }, folder.file(QStringLiteral("original.pos")));
    // The originals are checked before they serve as the yardstick. If they gave no position, a
    // comparison with the conversions would say nothing.
    QVERIFY(original.epochs > 0);
    QVERIFY2(distance(original, approx) < 30, qPrintable(QString::number(distance(original, approx))));
    for (auto it = converted.cbegin(); it != converted.cend(); ++it) {
        const Xyz p = position(m_program, config, it.value(), folder.file(QStringLiteral("converted.pos")));
        const QString what = RinexConversion::targetText(it.key());
        // The number of solutions must match as well, since a lost epoch might hardly move the
        // mean.
        QVERIFY2(p.epochs == original.epochs, qPrintable(what));
        QVERIFY2(distance(p, original) < 1.0,
            qPrintable(what + QStringLiteral(": ") + QString::number(distance(p, original))));
        QVERIFY2(distance(p, approx) < 30, qPrintable(what));
    }
}

void TestRinexRtklib::positionsAgree_data()
{
    QTest::addColumn<int>("navSystems"); // RTKLIB's system mask: 1 GPS, 4 GLONASS, 8 Galileo, 16 QZSS

    QTest::newRow("GPS") << 1;
    // The masks are sums: 1 + 4 = 5 here, and 1 + 4 + 8 + 16 = 29 in the next row.
    QTest::newRow("GPS + GLONASS") << 5;
    QTest::newRow("GPS + GLONASS + Galileo + QZSS") << 29;
}

void TestRinexRtklib::positionsAgree()
{
    QFETCH(int, navSystems);
    // The real 4.00 hour's first epochs and the real navigation file of that hour, under their
    // own names.
    TestFolder folder;
    const QString obs = folder.file(QStringLiteral("KMS300DNK_R_20221591000_01H_30S_MO.rnx"));
    const QString nav = folder.file(QStringLiteral("KMS300DNK_R_20221591000_01H_MN.rnx"));
    QVERIFY(QFile::copy(local("kms3-rinex400-hour10-2epochs.rnx"), obs));
    write(nav, readAll(real("rinex4/KMS300DNK_R_20221591000_01H_MN.rnx.gz")));
    // Has to stay the last step: a failed check inside compare() returns from compare() only, not
    // from the test.
    compare(obs, nav, navSystems);
}

void TestRinexRtklib::decodedHour()
{
    // The whole real hour, decoded from its compact form by our own decoder first.
    TestFolder folder;
    QProcess decode;
    decode.start(QStringLiteral(KIJUN_CLI_PATH),
        { QStringLiteral("decode"), real("rinex4/KMS300DNK_R_20221591000_01H_30S_MO.crx"), QStringLiteral("--out"),
            folder.path() });
    QVERIFY(decode.waitForFinished(120000));
    const QString err = QString::fromUtf8(decode.readAllStandardError());
    // Comes before the exit code is compared, so a decoder that reports it cannot be used yet
    // leads to a skip and not to a failure.
    if (err.contains(QStringLiteral("まだ使えません")))
        QSKIP("kijun-cli decode is not in this tree yet");
    QCOMPARE(decode.exitCode(), 0);
    const QString obs = folder.file(QStringLiteral("KMS300DNK_R_20221591000_01H_30S_MO.rnx"));
    // The decoder is expected to keep the name and change only the ending from .crx to .rnx.
    QVERIFY(QFile::exists(obs));
    const QString nav = folder.file(QStringLiteral("KMS300DNK_R_20221591000_01H_MN.rnx"));
    write(nav, readAll(real("rinex4/KMS300DNK_R_20221591000_01H_MN.rnx.gz")));
    compare(obs, nav, 29);
}

QTEST_GUILESS_MAIN(TestRinexRtklib)
#include "tst_rinexrtklib.moc"
