// Replays through the ordinary build every seed of the fuzz targets (fuzz/corpus/) and
// every input on which a fuzzer once found a fault (tests/faults/inputs/<target>/), with
// all the properties the fuzzers check.
#include "FuzzTargets.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <stdexcept>

namespace {

using Body = int (*)(const uint8_t *, size_t);

// The name doubles as the folder name under fuzz/corpus/ and tests/faults/inputs/, so renaming an
// entry means moving its inputs too.
struct Target
{
    const char *name;
    Body body;
};

const QList<Target> &targets()
{
    // The first two entries are in every build, the others only where their macro is defined, so
    // an index into this list holds for one build only.
    static const QList<Target> all = {
        { "commatext", fuzzCommaText },
        { "settingsfile", fuzzSettingsFile },
#ifdef KIJUN_FUZZ_HAS_CATALOGUEFILE
        { "cataloguefile", fuzzCatalogueFile },
#endif
#ifdef KIJUN_FUZZ_HAS_STATIONLIST
        { "stationlist", fuzzStationList },
#endif
#ifdef KIJUN_FUZZ_HAS_DATUMVIEW
        { "datumview", fuzzDatumView },
#endif
#ifdef KIJUN_FUZZ_HAS_GZIP
        { "gzip", fuzzGzip },
#endif
#ifdef KIJUN_FUZZ_HAS_CRINEX
        { "crinex", fuzzCompactRinex },
#endif
#ifdef KIJUN_FUZZ_HAS_RINEXOBS
        { "rinexobs", fuzzRinexObs },
#endif
#ifdef KIJUN_FUZZ_HAS_RINEXNAV
        { "rinexnav", fuzzRinexNav },
#endif
#ifdef KIJUN_FUZZ_HAS_NAVARCHIVE
        { "navarchive", fuzzNavArchive },
#endif
#ifdef KIJUN_FUZZ_HAS_SITEINPUT
        { "siteinput", fuzzSiteInput },
#endif
    };
    return all;
}

// Must not return to the property check that failed: the exception unwinds out of the target's
// body into replay(), which fails that one row and lets the rows after it run.
[[noreturn]] void throwFailure(const char *file, int line, const char *property)
{
    throw std::runtime_error(QStringLiteral("%1:%2: %3")
                                 .arg(QString::fromUtf8(file))
                                 .arg(line)
                                 .arg(QString::fromUtf8(property))
                                 .toStdString());
}

} // namespace

class TestFuzzRegressions : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void replay_data();
    void replay();
};

void TestFuzzRegressions::initTestCase()
{
    // Set before any row runs, since Qt Test calls initTestCase() first; a failure in here also
    // keeps every replay from running.
    Fuzz::setFailHandler(throwFailure);
    // A target without seeds would pass here without testing anything, and would fuzz blind.
    const QString root = QStringLiteral(KIJUN_SOURCE_DIR);
    for (const Target &t : targets()) {
        const QString folder = root + u"/fuzz/corpus/" + QString::fromLatin1(t.name);
        QVERIFY2(!QDir(folder).entryList(QDir::Files).isEmpty(),
            qPrintable(u"no input in " + folder + u" (scripts/fuzz.sh --seeds writes them)"));
    }
}

// One row per file, named target/file: a file "a" for the second entry gives the row
// "settingsfile/a" with target 1. A missing inputs folder lists as empty and just adds no rows;
// only the corpus folder is required to hold files.
void TestFuzzRegressions::replay_data()
{
    QTest::addColumn<int>("target");
    QTest::addColumn<QString>("path");
    const QString root = QStringLiteral(KIJUN_SOURCE_DIR);
    for (int t = 0; t < targets().size(); ++t) {
        const QString name = QString::fromLatin1(targets().at(t).name);
        const QStringList folders { root + u"/fuzz/corpus/" + name, root + u"/tests/faults/inputs/" + name };
        for (const QString &folder : folders) {
            const QFileInfoList files = QDir(folder).entryInfoList(QDir::Files, QDir::Name);
            for (const QFileInfo &file : files) {
                QTest::newRow(qPrintable(name + u'/' + file.fileName())) << t << file.filePath();
            }
        }
    }
}

void TestFuzzRegressions::replay()
{
    QFETCH(int, target);
    QFETCH(QString, path);
    QFile file(path);
    // An unreadable file fails its row here instead of being replayed as empty input.
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
    const QByteArray input = file.readAll();
    try {
        // The body's return value is ignored: a broken property shows only through the exception
        // thrown by throwFailure().
        targets().at(target).body(reinterpret_cast<const uint8_t *>(input.constData()), size_t(input.size()));
    } catch (const std::runtime_error &e) {
        QFAIL(e.what());
    }
}

QTEST_GUILESS_MAIN(TestFuzzRegressions)
#include "tst_fuzzregressions.moc"
