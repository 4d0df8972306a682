// The option reader every command shares.
#include "cli/Options.h"

#include "core/Error.h"

#include <QDateTime>
#include <QTest>

using namespace Qt::StringLiterals;

// Checks how command lines are split into options, values and files, and how dates and station
// numbers typed by a user are accepted or refused. Qt Test pairs each slot with the _data slot of
// the same name and runs it once per row, with QFETCH reading the columns by name. The parser
// reports a refusal by returning false and writing to a text stream, exactDate by an empty
// optional, and the day and station checks by throwing Error, so the slots test for refusal in
// different ways. No state is shared between them.
class TestCliOptions : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void parse_data();
    void parse();
    void flagsAndRepeatedValues();
    void exactDates_data();
    void exactDates();
    void futureDays();
    void stationNumbers_data();
    void stationNumbers();
};

void TestCliOptions::parse_data()
{
    // Rows with ok false are judged by errPart alone; out and files count only when ok is true.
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
    // The word after a value option is taken whatever it looks like, so --rinex here becomes the
    // value of --out and is not reported as unknown.
    QTest::newRow("value may look like an option")
        << QStringList { u"--out"_s, u"--rinex"_s } << false << true << u"--rinex"_s << QStringList {} << QString();
    QTest::newRow("missing value") << QStringList { u"a.o"_s, u"--out"_s } << true << false << QString()
                                   << QStringList {} << u"--out の後に値を指定"_s;
    QTest::newRow("unknown option") << QStringList { u"--outt"_s, u"x"_s } << true << false << QString()
                                    << QStringList {} << u"不明なオプションです: --outt"_s;
    QTest::newRow("bare argument where none is taken")
        << QStringList { u"x"_s } << false << false << QString() << QStringList {} << u"余分な指定です: x"_s;
    // Reading stops at -h, so the unknown --bogus after it raises no error and the parse still
    // succeeds.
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
    // QTextStream buffers its output, so errText may lack the message until the flush.
    err.flush();
    if (!ok) {
        QVERIFY2(errText.contains(errPart), qPrintable(errText));
        return;
    }
    // A successful parse writes nothing to the error stream, and that includes the row with -h.
    QVERIFY(errText.isEmpty());
    QCOMPARE(options.help, args.contains(u"-h"_s));
    QCOMPARE(options.value(u"--out"_s), out);
    QCOMPARE(options.files, files);
}

// fetch's kind of options: flags without a value, and an option given more than once.
void TestCliOptions::flagsAndRepeatedValues()
{
    QString errText;
    QTextStream err(&errText);
    Cli::Options options;
    const QStringList values { u"--navigation"_s, u"--out"_s };
    const QStringList flags { u"--refetch"_s };
    // A joined option is cut at its first equals sign only: --navigation=g=b gives the value g=b.
    // Both spellings of the option add to the same list.
    QVERIFY(Cli::parseOptions({ u"--navigation"_s, u"n=a"_s, u"--refetch"_s, u"--navigation=g=b"_s }, values, false,
        u"HELP"_s, err, &options, flags));
    QVERIFY(options.has(u"--refetch"_s));
    QVERIFY(!options.has(u"--out"_s));
    QCOMPARE(options.all(u"--navigation"_s), (QStringList { u"n=a"_s, u"g=b"_s }));
    // For a repeated option, all() keeps the values in the order given, while value() returns the
    // last one.
    QCOMPARE(options.value(u"--navigation"_s), u"g=b"_s);
    // A flag takes nothing after it: the next word is not swallowed as its value.
    QVERIFY(!Cli::parseOptions({ u"--refetch"_s, u"x"_s }, values, false, u"HELP"_s, err, &options, flags));
    // A flag with a joined value is refused outright. Both refusals write to the same stream, so
    // one flush and one check below cover the two messages.
    QVERIFY(!Cli::parseOptions({ u"--refetch=yes"_s }, values, false, u"HELP"_s, err, &options, flags));
    err.flush();
    QVERIFY2(errText.contains(u"余分な指定です: x"_s) && errText.contains(u"--refetch には値を付けません"_s),
        qPrintable(errText));
}

void TestCliOptions::exactDates_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDate>("date"); // invalid: refused
    QTest::newRow("exact") << u"2026-04-15"_s << QDate(2026, 4, 15);
    QTest::newRow("leap day") << u"2028-02-29"_s << QDate(2028, 2, 29);
    QTest::newRow("trailing letter") << u"2026-04-15x"_s << QDate();
    QTest::newRow("trailing time") << u"2026-04-15T09:00"_s << QDate();
    QTest::newRow("leading space") << u" 2026-04-15"_s << QDate();
    QTest::newRow("one-digit month") << u"2026-4-15"_s << QDate();
    QTest::newRow("no dashes") << u"20260415"_s << QDate();
    QTest::newRow("slashes") << u"2026/04/15"_s << QDate();
    // Unicode classes full-width digits as decimal digits, so a check with QChar::isDigit would
    // let this text through.
    QTest::newRow("full-width digits") << u"２０２６-04-15"_s << QDate();
    QTest::newRow("no such day") << u"2026-02-30"_s << QDate();
    QTest::newRow("month 13") << u"2026-13-01"_s << QDate();
    QTest::newRow("empty") << QString() << QDate();
}

void TestCliOptions::exactDates()
{
    QFETCH(QString, text);
    QFETCH(QDate, date);
    // A refusal comes back as an empty optional; value_or turns it into the invalid date that the
    // refused rows expect.
    QCOMPARE(Cli::exactDate(text).value_or(QDate()), date);
}

// Japan's today, not the computer's: tomorrow there is refused, today and before are not.
void TestCliOptions::futureDays()
{
    // Japan is nine hours ahead of UTC all year, so from 15:00 UTC its date is already the next
    // day.
    const QDate today = QDateTime::currentDateTimeUtc().addSecs(9 * 3600).date();
    QCOMPARE(Cli::japanToday(), today);
    // An accepted day simply returns. If it were refused, the Error would escape this slot and
    // fail the test. Today is the latest day allowed.
    Cli::refuseFutureDay(u"--date"_s, today);
    Cli::refuseFutureDay(u"--date"_s, today.addDays(-400));
    try {
        Cli::refuseFutureDay(u"--date"_s, today.addDays(1));
        QFAIL("tomorrow was taken");
    } catch (const Error &error) {
        // The message must name the option at fault and Japan's current date, so the user can see
        // which limit was applied.
        QVERIFY2(error.text().contains(u"まだ来ていない日"_s) && error.text().contains(u"--date"_s)
                && error.text().contains(today.toString(Qt::ISODate)),
            qPrintable(error.text()));
    }
}

void TestCliOptions::stationNumbers_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("number"); // empty: refused
    QTest::newRow("4-digit id") << u"0223"_s << u"0223"_s;
    // Spaces around the number are dropped before its length is judged, and the result comes back
    // without them.
    QTest::newRow("6-digit number, spaces around") << u" 950223 "_s << u"950223"_s;
    QTest::newRow("5 digits") << u"12345"_s << QString();
    QTest::newRow("3 digits") << u"223"_s << QString();
    QTest::newRow("7 digits") << u"9502231"_s << QString();
    // Four characters may include letters, but six must all be digits: kms3 passes and kms300 in
    // the next row does not.
    QTest::newRow("another network's 4 characters") << u"kms3"_s << u"kms3"_s;
    QTest::newRow("6 with letters") << u"kms300"_s << QString();
    QTest::newRow("4 with a dash") << u"02-3"_s << QString();
    // This has the permitted length of four, so only a check of the characters themselves can
    // refuse it.
    QTest::newRow("a path") << u"../x"_s << QString();
    QTest::newRow("full-width digits") << u"０２２３"_s << QString();
    QTest::newRow("5,000 characters") << QString(5000, u'1') << QString();
}

void TestCliOptions::stationNumbers()
{
    QFETCH(QString, text);
    QFETCH(QString, number);
    try {
        QCOMPARE(Cli::stationNumber(text), number);
        // Without this line, returning an empty string instead of throwing would pass the
        // comparison above for a row that must be refused.
        QVERIFY(!number.isEmpty());
    } catch (const Error &error) {
        QVERIFY2(number.isEmpty(), qPrintable(error.text()));
        QVERIFY(error.text().contains(u"4 桁"_s) && error.text().contains(u"6 桁"_s));
        // What was typed is named, a long one cut short.
        QVERIFY(error.text().contains(text.trimmed().left(20)));
        // The row of 5,000 digits needs this limit: the first 20 must appear in the message, but
        // the whole input must not.
        QVERIFY(error.text().size() < 200);
    }
}

QTEST_GUILESS_MAIN(TestCliOptions)
#include "tst_clioptions.moc"
