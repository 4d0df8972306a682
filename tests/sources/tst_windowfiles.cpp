// Whether a window file in the save folder is whole enough that a rerun need not fetch it.
#include "sources/WindowFiles.h"

#include "TestFolder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The folder comes from a macro that must expand to a string literal, since QStringLiteral accepts
// nothing else.
const QString Real = QStringLiteral(KIJUN_REAL_FIXTURES);

} // namespace

// Qt Test calls each _data slot first and then runs the slot of the same base name once per row.
// The checks go from the names a window should have, to whether one file is whole, to whether a
// folder holds the full set.
class TestWindowFiles : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void names_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("format");
        QTest::addColumn<QStringList>("expected");
        const int asDelivered = int(WindowFiles::Format::AsDelivered);
        // 16 April 2026 is day 106 (31 + 28 + 31 + 16), so station 0001, day 106, window 3 and
        // year 26 give 00011063.26o.
        QTest::newRow("observation") << QStringLiteral("o") << asDelivered
                                     << QStringList { QStringLiteral("00011063.26o") };
        QTest::newRow("hourly mixed navigation")
            << QStringLiteral("N") << asDelivered << QStringList { QStringLiteral("00011063.26p") };
        // The same kind now yields two names. The lists are compared in order, so n has to come
        // before g.
        QTest::newRow("mixed navigation as 2.11: one per system")
            << QStringLiteral("N") << int(WindowFiles::Format::Rinex2)
            << QStringList { QStringLiteral("00011063.26n"), QStringLiteral("00011063.26g") };
        QTest::newRow("daily GLONASS keeps its letter")
            << QStringLiteral("g") << asDelivered << QStringList { QStringLiteral("00011063.26g") };
    }

    void names()
    {
        QFETCH(QString, kind);
        QFETCH(int, format);
        QFETCH(QStringList, expected);
        QCOMPARE(WindowFiles::names(QStringLiteral("0001"), QDate(2026, 4, 16), 3, kind, WindowFiles::Format(format)),
            expected);
    }

    // Real GEONET files whole, and cut where an interrupted write would leave them.
    void isComplete_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("complete");
        const QByteArray obs = readFile(Real + QStringLiteral("/07590920.05o"));
        const QByteArray nav = readFile(Real + QStringLiteral("/07590920.05n"));
        QVERIFY(!obs.isEmpty() && !nav.isEmpty());
        // The label has 13 characters. Adding 14 also takes the character after it, which is the
        // line break when the label is not padded.
        const qsizetype obsHeaderEnd = obs.indexOf("END OF HEADER") + 14;
        const qsizetype navHeaderEnd = nav.indexOf("END OF HEADER") + 14;
        QTest::newRow("observation whole") << obs << true;
        QTest::newRow("navigation whole") << nav << true;
        QTest::newRow("observation cut in the header") << obs.left(obsHeaderEnd / 2) << false;
        QTest::newRow("observation header only") << obs.left(obsHeaderEnd) << false;
        // A finished header followed by some data is still not enough: the first 100 bytes of the
        // body must not count as a record.
        QTest::newRow("observation cut in its first record") << obs.left(obsHeaderEnd + 100) << false;
        QTest::newRow("navigation header only") << nav.left(navHeaderEnd) << false;
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("not RINEX") << QByteArray("<html>maintenance</html>\n") << false;
    }

    void isComplete()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, complete);
        QTemporaryDir dir;
        // Navigation content is written under this observation name too, so the verdict has to
        // come from the content and not from the extension.
        const QString path = dir.filePath(QStringLiteral("07590920.05o"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        // Closing flushes the buffered bytes. Without it isComplete could read a shorter file than
        // the row describes.
        file.close();
        QCOMPARE(WindowFiles::isComplete(path), complete);
    }

    void allCompleteNeedsEveryFile()
    {
        QTemporaryDir dir;
        const QDate day(2005, 4, 2);
        const QString station = QStringLiteral("0759");
        QVERIFY(
            !WindowFiles::allComplete(dir.path(), station, day, 0, QStringLiteral("N"), WindowFiles::Format::Rinex2));
        QVERIFY(QFile::copy(Real + QStringLiteral("/07590920.05n"), dir.filePath(QStringLiteral("07590920.05n"))));
        // Only the n file is there. Kind N as 2.11 also needs 07590920.05g, so one file of the
        // pair must not pass.
        QVERIFY(
            !WindowFiles::allComplete(dir.path(), station, day, 0, QStringLiteral("N"), WindowFiles::Format::Rinex2));
        // Kind n asks for a single file, so the folder that just failed for N is complete here.
        QVERIFY(WindowFiles::allComplete(dir.path(), station, day, 0, QStringLiteral("n")));
    }
};

QTEST_GUILESS_MAIN(TestWindowFiles)
#include "tst_windowfiles.moc"
