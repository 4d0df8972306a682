// The option reader every command but fetch shares.
#include "cli/Options.h"

#include <QTest>

using namespace Qt::StringLiterals;

class TestCliOptions : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void parse_data();
    void parse();
};

void TestCliOptions::parse_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("takesFiles");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("out"); // the value of --out
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("errPart");
    QTest::newRow("value and files") << QStringList { u"a.o"_s, u"--out"_s, u"dir"_s, u"b.o"_s } << true << true
                                     << u"dir"_s << QStringList { u"a.o"_s, u"b.o"_s } << QString();
    QTest::newRow("joined value") << QStringList { u"--out=d ir"_s, u"a.o"_s } << true << true << u"d ir"_s
                                  << QStringList { u"a.o"_s } << QString();
    QTest::newRow("value may look like an option")
        << QStringList { u"--out"_s, u"--rinex"_s } << false << true << u"--rinex"_s << QStringList {} << QString();
    QTest::newRow("missing value") << QStringList { u"a.o"_s, u"--out"_s } << true << false << QString()
                                   << QStringList {} << u"--out の後に値を指定"_s;
    QTest::newRow("unknown option") << QStringList { u"--outt"_s, u"x"_s } << true << false << QString()
                                    << QStringList {} << u"不明なオプションです: --outt"_s;
    QTest::newRow("bare argument where none is taken")
        << QStringList { u"x"_s } << false << false << QString() << QStringList {} << u"余分な指定です: x"_s;
    QTest::newRow("help ends the reading")
        << QStringList { u"-h"_s, u"--bogus"_s } << false << true << QString() << QStringList {} << QString();
}

void TestCliOptions::parse()
{
    QFETCH(QStringList, args);
    QFETCH(bool, takesFiles);
    QFETCH(bool, ok);
    QFETCH(QString, out);
    QFETCH(QStringList, files);
    QFETCH(QString, errPart);
    QString errText;
    QTextStream err(&errText);
    Cli::Options options;
    QCOMPARE(Cli::parseOptions(args, { u"--out"_s }, takesFiles, u"HELP"_s, err, &options), ok);
    err.flush();
    if (!ok) {
        QVERIFY2(errText.contains(errPart), qPrintable(errText));
        return;
    }
    QVERIFY(errText.isEmpty());
    QCOMPARE(options.help, args.contains(u"-h"_s));
    QCOMPARE(options.value(u"--out"_s), out);
    QCOMPARE(options.files, files);
}

QTEST_GUILESS_MAIN(TestCliOptions)
#include "tst_clioptions.moc"
