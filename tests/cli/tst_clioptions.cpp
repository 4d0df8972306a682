// The option reader every command shares.
#include "cli/Options.h"

#include <QTest>

using namespace Qt::StringLiterals;

// Each row of parse_data() is read with --out as the one option that takes a value and no flags;
// flagsAndRepeatedValues() passes its flags as the extra last argument.
class TestCliOptions : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void parse_data();
    void parse();
    void flagsAndRepeatedValues();
};

void TestCliOptions::parse_data()
{
    QTest::addColumn<QStringList>("args");
    // True collects bare words as files, false refuses them as surplus.
    QTest::addColumn<bool>("takesFiles");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("out"); // the value of --out
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("errPart");
    QTest::newRow("value and files") << QStringList { u"a.o"_s, u"--out"_s, u"dir"_s, u"b.o"_s } << true << true
                                     << u"dir"_s << QStringList { u"a.o"_s, u"b.o"_s } << QString();
    // The value is what follows the equals sign, blank included: "--out=d ir" gives "d ir", and
    // "a.o" is still a file.
    QTest::newRow("joined value") << QStringList { u"--out=d ir"_s, u"a.o"_s } << true << true << u"d ir"_s
                                  << QStringList { u"a.o"_s } << QString();
    // The word after --out is its value whatever it looks like, so --rinex is not checked against
    // the known options here.
    QTest::newRow("value may look like an option")
        << QStringList { u"--out"_s, u"--rinex"_s } << false << true << u"--rinex"_s << QStringList {} << QString();
    QTest::newRow("missing value") << QStringList { u"a.o"_s, u"--out"_s } << true << false << QString()
                                   << QStringList {} << u"--out の後に値を指定"_s;
    // Names must match in full: --outt is not taken for --out, and it is the option that is
    // reported, not the x behind it.
    QTest::newRow("unknown option") << QStringList { u"--outt"_s, u"x"_s } << true << false << QString()
                                    << QStringList {} << u"不明なオプションです: --outt"_s;
    QTest::newRow("bare argument where none is taken")
        << QStringList { u"x"_s } << false << false << QString() << QStringList {} << u"余分な指定です: x"_s;
    // Reading stops at -h with success, so the unknown --bogus behind it is never reported.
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
    // After a refusal only the message counts; what the options hold by then is not tested.
    if (!ok) {
        QVERIFY2(errText.contains(errPart), qPrintable(errText));
        return;
    }
    QVERIFY(errText.isEmpty());
    // The help flag must be set in the row with -h and stay unset in the other accepted rows.
    QCOMPARE(options.help, args.contains(u"-h"_s));
    QCOMPARE(options.value(u"--out"_s), out);
    QCOMPARE(options.files, files);
}

// fetch's kind of options: flags without a value, and an option given more than once.
void TestCliOptions::flagsAndRepeatedValues()
{
    // The three calls below share this text, so the last check finds the messages of both refusals
    // in it.
    QString errText;
    QTextStream err(&errText);
    Cli::Options options;
    const QStringList values { u"--navigation"_s, u"--out"_s };
    const QStringList flags { u"--refetch"_s };
    // Both spellings in one call: "--navigation n=a", and "--navigation=g=b", which is split at
    // its first equals sign only and so gives "g=b".
    QVERIFY(Cli::parseOptions({ u"--navigation"_s, u"n=a"_s, u"--refetch"_s, u"--navigation=g=b"_s }, values, false,
        u"HELP"_s, err, &options, flags));
    QVERIFY(options.has(u"--refetch"_s));
    // has() tells what was given, not what is known: --out is a declared option but absent from
    // the arguments.
    QVERIFY(!options.has(u"--out"_s));
    QCOMPARE(options.all(u"--navigation"_s), (QStringList { u"n=a"_s, u"g=b"_s }));
    // all() keeps the values in the order given, while value() returns the last one.
    QCOMPARE(options.value(u"--navigation"_s), u"g=b"_s);
    // A flag takes nothing after it: the next word is not swallowed as its value.
    QVERIFY(!Cli::parseOptions({ u"--refetch"_s, u"x"_s }, values, false, u"HELP"_s, err, &options, flags));
    QVERIFY(!Cli::parseOptions({ u"--refetch=yes"_s }, values, false, u"HELP"_s, err, &options, flags));
    err.flush();
    QVERIFY2(errText.contains(u"余分な指定です: x"_s) && errText.contains(u"--refetch には値を付けません"_s),
        qPrintable(errText));
}

QTEST_GUILESS_MAIN(TestCliOptions)
#include "tst_clioptions.moc"
