/*
 * Drives a real application object, or in one case a bare main window, against a temporary folder
 * and checks what ends up in the settings file, the run state and the 設定 dialog. The settings file
 * is read while the application is built and written when the main window closes, so the
 * persistence tests close the window and then parse the file or build a second application on the
 * same folder. The data source section is stored earlier, by the dialog's OK. Messages that would
 * appear in an error box go to a shared list, which is emptied before every test function and data
 * row.
 */
#include "settings/PasswordProtector.h"
#include "settings/SettingsFile.h"
#include "settings/TSetup1.h"
#include "app/KijunApplication.h"
#include "core/StringGrid.h"
#include "app/TMain.h"
#include "widgets/LogView.h"
#include "sources/DataSources.h"
#include "sources/SourceSettings.h"

#include "SettingsBytes.h"
#include "TestConfig.h"
#include "TestFolder.h"

#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>

namespace {

// Name of the settings file inside the program folder. Tests write it by hand before start-up and
// read it back after a close, so it has to match the name the application uses.
const QString SettingsName = QStringLiteral("SORAFUNE.dat");

// Builds a full grid row from its leading cells by padding with empty strings, so it can be
// compared with rowCells() as a whole. Five values give five cells plus nine empty ones. A list
// longer than columns is not cut. The values must be zero-terminated, because fromUtf16 gets no
// length.
QStringList cells(std::initializer_list<const char16_t *> values, int columns = 14)
{
    QStringList out;
    for (const char16_t *v : values)
        out.append(QString::fromUtf16(v));
    while (out.size() < columns)
        out.append(QString());
    return out;
}

// What a saved row reads back as: its empty cells hold a single blank.
QStringList reloaded(QStringList row)
{
    // The row was passed by value, so changing its cells here leaves the caller's expected row as
    // it was typed into the grid.
    for (QString &cell : row) {
        // A cell that already holds one blank is not empty and stays as it is, so an entered blank
        // and an empty cell read back alike.
        if (cell.isEmpty())
            cell = u" "_qs;
    }
    return row;
}

// Writes every given value, empty ones included, so a row padded by cells() also clears whatever
// those 14 columns held. Note that setCell takes the column first and the row second.
void putRow(StringGrid *grid, int row, const QStringList &values)
{
    for (int c = 0; c < values.size(); ++c)
        grid->setCell(c, row, values.at(c));
}

// Closes the main window the way the user does, after it has been shown.
bool closeWindow(KijunApplication &app)
{
    // The result of close() is passed on because saving happens during the close: false means the
    // window refused to close, as it does when the file cannot be written.
    app.main->show();
    return app.main->close();
}

} // namespace

// Qt Test runs the private slots in the order of declaration. A slot ending in _data fills the
// table for the slot of the same name, which then runs once per row. The tests share only the
// error list and the sink behind it, since folders and applications are local to a test.
class TestSettings : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void wholeFileSurvivesARestart();
    void missingFileLoadsNothing();
    void emptyFolderSlotGivesDefaultFolder();
    void plainPasswordFromOlderFileIsProtectedNextTime();
    void stationInRow999IsKept();
    void damagedFileStillStarts_data();
    void damagedFileStillStarts();
    void brokenFileKeptAside_data();
    void brokenFileKeptAside();
    void unreadableFileIsReportedAndKept();
    void failedWriteKeepsWindowOpenAndRetries();
    void windowWithoutDialogKeepsStoredCredentials();

    void dialogLayout();
    void sectionsStackBelowThePanels();
    void accountsToldApart();
    void settledNotesAreSaid();
    void dataSourceStoredByOkOnly();
    void dialogOkAndCancel();
    void cancelledBrowseThenOkEmptiesFolder();
    void credentialsTypedThenCancelledAreSaved();
    void enterAndEscape();
    void passwordBox();
    void linkOpensServiceTopPage_data();
    void linkOpensServiceTopPage();

private:
    // Error texts in the order they were raised since the last clear. Tests also clear it midway,
    // to separate messages of start-up from those of a later close or OK.
    QStringList m_errors;
};

void TestSettings::initTestCase()
{
    // Points QStandardPaths at separate test locations, so that nothing looked up through it
    // touches the settings of the user running the tests. It has to come before the first
    // application is built.
    QStandardPaths::setTestModeEnabled(true);
    // Collects the text instead of opening an error box, which would wait for a click and hang the
    // run. The lambda keeps a pointer to this object, so cleanupTestCase has to remove it again.
    ErrorBox::setSink([this](const QString &text) { m_errors.append(text); });
}

// Runs before every test function and every data row, so a check for exactly one error counts only
// the current case.
void TestSettings::init() { m_errors.clear(); }

void TestSettings::cleanupTestCase() { ErrorBox::setSink({}); }

void TestSettings::wholeFileSurvivesARestart()
{
    TestFolder folder;
    // The cells hold what could upset a comma-separated row: a comma inside a name, an inner
    // space, double quotes, and an empty cell between filled ones.
    const QStringList row2 = cells({ u"2", u"東京,千葉", u"12 3", u"○", u"say \"hi\"", u"", u"1.5" });
    const QStringList row5 = cells({ u"5", u" ", u"", u"", u"x" }); // blank name: a row in use
    const QStringList row50
        = cells({ u"50", u"東京\u3000千葉", u"950001", u"", u"", u"", u"", u"", u"", u"", u"", u"", u"", u"last" });
    {
        // This application lives in its own block so that it is gone before the second one is
        // built on the same folder, as in a real restart.
        KijunApplication app(TestConfig::loopback(folder.path()));
        StringGrid *grid = app.main->selectionGrid();
        putRow(grid, 2, row2);
        putRow(grid, 5, row5);
        putRow(grid, 50, row50);
        grid->setCell(0, 3, u"3"_qs); // a number alone does not put a row in use
        app.setup->Edit2->setText(u"surveyor"_qs);
        // The password mixes a comma, a quote, a space and a non-ASCII character, so a loss in
        // quoting, protecting or encoding would show after the restart.
        app.setup->MaskEdit1->setText(u"pw,\" 1東"_qs);
        app.state.saveFolder = u"/data/GPS 保存"_qs;
        app.main->Edit7->setText(u"東京,千葉"_qs);
        app.main->Edit8->setText(u"北海道"_qs);
        QVERIFY(closeWindow(app));
    }
    QVERIFY(m_errors.isEmpty());

    const QByteArray bytes = folder.read(SettingsName);
    // Text is stored as UTF-16LE, so the search for the readable password has to use the same
    // encoding; searching for its UTF-8 bytes would prove nothing.
    QVERIFY(!bytes.contains(SettingsBytes::utf16le(u"pw,\" 1東"_qs)));
    const SettingsFile::Contents stored = SettingsFile::parse(bytes);
    QCOMPARE(stored.rowCount, std::optional<qint32>(101));
    // Row 3 holds only its number and is left out, while row 5 is kept because its name cell holds
    // a blank. Rows are stored with their index, so the gaps between 2, 5 and 50 cost nothing.
    QCOMPARE(stored.rows.keys(), (QList<qint32> { 2, 5, 50 }));

    KijunApplication app(TestConfig::loopback(folder.path()));
    StringGrid *grid = app.main->selectionGrid();
    QCOMPARE(grid->rowCount(), 101);
    QCOMPARE(grid->rowCells(2), reloaded(row2));
    QCOMPARE(grid->rowCells(5), reloaded(row5));
    QCOMPARE(grid->rowCells(50), reloaded(row50));
    // Rows that were not in the file stay truly empty, unlike the empty cells of a saved row,
    // which come back as a blank. Row 3 has lost its lone number, and row 100 is the last of the
    // 101.
    for (int r : { 1, 3, 4, 6, 100 })
        QCOMPARE(grid->cell(1, r), QString());
    // Loading fills both the run state and the dialog's boxes, and both are checked because they
    // are separate copies of the same credentials.
    QCOMPARE(app.state.serviceUserId, u"surveyor"_qs);
    QCOMPARE(app.state.servicePassword, u"pw,\" 1東"_qs);
    QCOMPARE(app.setup->Edit2->text(), u"surveyor"_qs);
    QCOMPARE(app.setup->MaskEdit1->text(), u"pw,\" 1東"_qs);
    QCOMPARE(app.state.saveFolder, u"/data/GPS 保存"_qs);
    QCOMPARE(app.main->Edit7->text(), u"東京,千葉"_qs);
    QCOMPARE(app.main->Edit8->text(), u"北海道"_qs);

    // Saved again unchanged, the same rows come back at the same size.
    QVERIFY(closeWindow(app));
    // This second save starts from cells that now hold blanks instead of nothing. The test makes
    // sure those blanks do not bring further rows into use.
    SettingsFile::Contents again = SettingsFile::parse(folder.read(SettingsName));
    QCOMPARE(again.rowCount, stored.rowCount);
    QCOMPARE(again.rows.keys(), stored.rows.keys());
    // Only the protected form of the password may differ between two saves, so the first file's
    // text is put in its place and the remaining slots can be compared in one go.
    again.strings[SettingsFile::Password] = stored.strings.at(SettingsFile::Password);
    QCOMPARE(again.strings, stored.strings);
}

void TestSettings::missingFileLoadsNothing()
{
    TestFolder folder;
    KijunApplication app(TestConfig::loopback(folder.path()));
    QVERIFY(m_errors.isEmpty());
    QCOMPARE(app.main->selectionGrid()->rowCount(), 101);
    // Without a file the save folder stays empty. The default GPS folder is filled in only when a
    // file was read and its folder slot is empty, as emptyFolderSlotGivesDefaultFolder checks.
    QCOMPARE(app.state.saveFolder, QString());
    QCOMPARE(app.setup->Edit2->text(), QString());
    QCOMPARE(app.main->Edit7->text(), QString());

    // An empty password is a zero length with no text.
    QVERIFY(closeWindow(app));
    const SettingsFile::Contents c = SettingsFile::parse(folder.read(SettingsName));
    QCOMPARE(c.strings, QStringList(SettingsFile::SlotCount));
    // Fixes the exact bytes of an empty file: the row count 101, the end mark 999, then seven
    // strings of length zero. A length takes four bytes, so 7 × 4 gives the 28 zero bytes.
    QCOMPARE(folder.read(SettingsName), SettingsBytes().integer(101).integer(999).raw(QByteArray(28, 0)).bytes());
}

void TestSettings::emptyFolderSlotGivesDefaultFolder()
{
    TestFolder folder;
    // The file ends in the middle of the string list, yet it is accepted: the strings that are
    // absent count as empty, and an empty folder slot leads to the default.
    folder.write(SettingsName, SettingsBytes().integer(101).integer(999).text(u"id"_qs).bytes()); // cut after string 1
    KijunApplication app(TestConfig::loopback(folder.path()));
    QCOMPARE(app.state.serviceUserId, u"id"_qs);
    // The default is the GPS folder below the program folder, written with the platform's
    // separators, so the expected path needs the same conversion to match on Windows.
    QCOMPARE(app.state.saveFolder, QDir::toNativeSeparators(QDir(folder.path()).filePath(u"GPS"_qs)));
    QVERIFY(!app.state.saveFolder.endsWith(QDir::separator()));
}

void TestSettings::plainPasswordFromOlderFileIsProtectedNextTime()
{
    TestFolder folder;
    const QString plain = u"abc12345"_qs;
    // Seven strings in slot order: user, password, save folder, a reserved slot, an empty one,
    // then the texts of Edit7 and Edit8.
    folder.write(SettingsName,
        SettingsBytes()
            .integer(101)
            .integer(999)
            .text(u"user"_qs)
            .text(plain)
            .text(u"/gps"_qs)
            .text(u"old reserved"_qs)
            .text({})
            .text(u"東京"_qs)
            .text({})
            .bytes());
    {
        KijunApplication app(TestConfig::loopback(folder.path()));
        // Text in the password slot that is not in protected form is taken as the password itself,
        // so a file with a readable password still loads.
        QCOMPARE(app.setup->MaskEdit1->text(), plain);
        QCOMPARE(app.state.saveFolder, u"/gps"_qs);
        QCOMPARE(app.main->Edit7->text(), u"東京"_qs);
        QVERIFY(closeWindow(app));
    }
    const QByteArray bytes = folder.read(SettingsName);
    QVERIFY(!bytes.contains(SettingsBytes::utf16le(plain)));
    const SettingsFile::Contents c = SettingsFile::parse(bytes);
    const QString slot = c.strings.at(SettingsFile::Password);
    // Checked before unprotect because the same call must also cope with plain text: an unchanged
    // slot could otherwise pass the next comparison.
    QVERIFY(!slot.isEmpty() && slot != plain);
    QCOMPARE(PasswordProtector().unprotect(slot), plain);
    QCOMPARE(c.strings.at(SettingsFile::Reserved1), QString()); // reserved slots written empty

    // The round trip is complete only when the protected form is read as well, which the first
    // start of this test did not exercise.
    KijunApplication again(TestConfig::loopback(folder.path()));
    QCOMPARE(again.setup->MaskEdit1->text(), plain);
}

// 999 ends the row list in the file, so a station there must not cut off the rest.
void TestSettings::stationInRow999IsKept()
{
    // Row indexes and the end mark share one number space in the file. The station in row 999 is
    // therefore written as row 1000, and the one in row 1000 moves on to 1001. Their number cells
    // follow the new rows, and row 999 reads back empty.
    TestFolder folder;
    {
        KijunApplication app(TestConfig::loopback(folder.path()));
        StringGrid *grid = app.main->selectionGrid();
        // The grid needs more than 1001 rows, so that both stations still fit after moving down by
        // one.
        grid->setRowCount(1100);
        putRow(grid, 999, cells({ u"999", u"局999", u"960999", u"○" }));
        putRow(grid, 1000, cells({ u"1000", u"局1000" }));
        app.setup->Edit2->setText(u"after the rows"_qs);
        QVERIFY(closeWindow(app));
    }
    KijunApplication app(TestConfig::loopback(folder.path()));
    StringGrid *grid = app.main->selectionGrid();
    QCOMPARE(grid->rowCount(), 1100);
    QCOMPARE(grid->cell(1, 999), QString());
    QCOMPARE(grid->cell(0, 1000), u"1000"_qs);
    QCOMPARE(grid->cell(1, 1000), u"局999"_qs);
    QCOMPARE(grid->cell(3, 1000), u"○"_qs);
    QCOMPARE(grid->cell(0, 1001), u"1001"_qs);
    QCOMPARE(grid->cell(1, 1001), u"局1000"_qs);
    // The user ID is stored after the row list. It comes back only if reading went past all rows
    // and stopped at the real end mark.
    QCOMPARE(app.setup->Edit2->text(), u"after the rows"_qs);
}

// Files with one bad value in an otherwise sound structure. They load without a message, and what
// can be used is kept, in contrast to the rows of brokenFileKeptAside_data.
void TestSettings::damagedFileStillStarts_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("rowCount");
    QTest::addColumn<QString>("name2");

    // A count of 0x7fffffff must not be used to size the grid; the standard 101 rows are used
    // instead, and row 2 is still read. The row text "2,A" puts 2 in column 0 and A in column 1.
    QTest::newRow("huge row count") << SettingsBytes().integer(0x7fffffff).row(2, u"2,A"_qs).integer(999).bytes() << 101
                                    << u"A"_qs;
    // Row 500 does not fit a grid of 101 rows. It is dropped without growing the grid, and row 2
    // before it survives.
    QTest::newRow("row index beyond the count")
        << SettingsBytes().integer(101).row(2, u"2,A"_qs).row(500, u"500,B"_qs).integer(999).bytes() << 101 << u"A"_qs;
}

void TestSettings::damagedFileStillStarts()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, rowCount);
    QFETCH(QString, name2);
    TestFolder folder;
    folder.write(SettingsName, bytes);
    KijunApplication app(TestConfig::loopback(folder.path()));
    QVERIFY(m_errors.isEmpty());
    QCOMPARE(app.main->selectionGrid()->rowCount(), rowCount);
    QCOMPARE(app.main->selectionGrid()->cell(1, 2), name2);
    // These files stop at the end mark and have no strings, so the folder slot counts as empty and
    // the default folder applies.
    QCOMPARE(app.state.saveFolder, QDir::toNativeSeparators(QDir(folder.path()).filePath(u"GPS"_qs)));
    QCOMPARE(app.state.timeWindowIndex, 2); // start-up went on
}

// A file that is no whole settings file is said to be damaged once, kept aside byte for byte
// and never written over; start-up goes on as for a new installation, and the close writes
// a new file in its place.
void TestSettings::brokenFileKeptAside_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("problem");

    QTest::newRow("empty") << QByteArray() << u"空のファイルです"_qs;
    // The explicit length matters: without it QByteArray would stop at the zero byte and hold one
    // byte only. The two bytes are the lower half of a four-byte 101.
    QTest::newRow("only half a count") << QByteArray("\x65\x00", 2) << u"途中で切れています"_qs;
    // Row 2 announces a text of 0x7fffffff with nothing behind it, so the length has to be checked
    // against the remaining bytes before anything is allocated.
    QTest::newRow("huge text length") << SettingsBytes().integer(101).integer(2).integer(0x7fffffff).bytes()
                                      << u"途中で切れているか"_qs;
    // Row 2 is whole, but row 3 announces a length of 10 and only three bytes follow, ending in
    // half a UTF-16 character. The length passed for the raw bytes keeps the zero inside them.
    QTest::newRow("cut inside a row")
        << SettingsBytes().integer(120).row(2, u"2,A"_qs).integer(3).integer(10).raw(QByteArray("3\0,", 3)).bytes()
        << u"途中で切れているか"_qs;
    QTest::newRow("text of another program")
        << QByteArray("[General]\nname=classic\nuser=someone\n") << u"設定ファイルではありません"_qs;
}

void TestSettings::brokenFileKeptAside()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, problem);
    TestFolder folder;
    folder.write(SettingsName, bytes);
    {
        KijunApplication app(TestConfig::loopback(folder.path()));
        QCOMPARE(m_errors.size(), 1);
        QVERIFY2(m_errors.first().contains(u"壊れている"_qs) && m_errors.first().contains(problem),
            qPrintable(m_errors.first()));
        // The copy's name ends in a varying part, so it is found by pattern. Exactly one match
        // shows that a single start sets the file aside only once.
        const QStringList kept = QDir(folder.path()).entryList({ SettingsName + u".damaged-*"_qs }, QDir::Files);
        QCOMPARE(kept.size(), 1);
        QVERIFY2(m_errors.first().contains(kept.first()), qPrintable(m_errors.first()));
        QCOMPARE(folder.read(kept.first()), bytes);
        QCOMPARE(app.main->selectionGrid()->rowCount(), 101);
        // Row 2 was readable in the case cut inside a row, yet nothing of a broken file is taken
        // over, not even its sound beginning.
        QCOMPARE(app.main->selectionGrid()->cell(1, 2), QString());
        QCOMPARE(app.state.saveFolder, QString());
        QCOMPARE(app.state.timeWindowIndex, 2); // start-up went on
        // Emptied here so that the check after the next start covers the close as well: neither
        // saving the new file nor reading it may raise a message.
        m_errors.clear();
        QVERIFY(closeWindow(app));
        QCOMPARE(folder.read(kept.first()), bytes);
        QVERIFY(SettingsFile::parse(folder.read(SettingsName)).problem.isEmpty());
    }
    KijunApplication again(TestConfig::loopback(folder.path()));
    QVERIFY(m_errors.isEmpty());
}

void TestSettings::unreadableFileIsReportedAndKept()
{
    TestFolder folder;
    // A directory of that name makes opening fail on every platform and for every user, which
    // changed file permissions would not do.
    QVERIFY(QDir(folder.path()).mkdir(SettingsName)); // exists, but cannot be read as a file
    KijunApplication app(TestConfig::loopback(folder.path()));
    QCOMPARE(m_errors.size(), 1);
    QVERIFY(m_errors.first().contains(u"設定ファイル"_qs));
    QVERIFY(m_errors.first().contains(u"開けません"_qs));
    QCOMPARE(app.state.saveFolder, QString());
    m_errors.clear();
    // The close goes through although nothing could be saved under that name, and the directory is
    // neither removed nor replaced.
    QVERIFY(closeWindow(app));
    QVERIFY(QFileInfo(folder.file(SettingsName)).isDir());
}

void TestSettings::failedWriteKeepsWindowOpenAndRetries()
{
    TestFolder folder;
    const QString program = folder.file(u"program"_qs);
    folder.write(u"program"_qs, "not a folder");
    // The program folder is an ordinary file here, so no settings file can be created inside it
    // and the save during the close has to fail.
    KijunApplication app(TestConfig::loopback(program));
    app.main->selectionGrid()->setCell(1, 4, u"局4"_qs);
    app.main->show();
    // Start-up on such a folder may have raised messages of its own; only those of the close are
    // counted below.
    m_errors.clear();

    QVERIFY(!app.main->close());
    QVERIFY(app.main->isVisible());
    QVERIFY(app.state.columnNames); // the close was abandoned before releasing anything
    QCOMPARE(m_errors.size(), 1);
    QVERIFY(m_errors.first().contains(u"設定ファイル"_qs));
    QVERIFY(m_errors.first().contains(u"保存できません"_qs));

    // Putting a real folder in place of the file removes the cause, so the second close on the
    // same window must succeed and save the station entered before the first try.
    QVERIFY(QFile::remove(program));
    QVERIFY(QDir().mkdir(program));
    m_errors.clear();
    QVERIFY(app.main->close());
    QVERIFY(m_errors.isEmpty());
    const SettingsFile::Contents c = SettingsFile::parse(folder.read(u"program/"_qs + SettingsName));
    // Row 4 got a name but no number, and that is enough for it to be saved.
    QCOMPARE(c.rows.keys(), QList<qint32> { 4 });
    QVERIFY(!app.state.columnNames);
}

// A main window built alone has no dialog boxes to read: the stored values are saved.
void TestSettings::windowWithoutDialogKeepsStoredCredentials()
{
    TestFolder folder;
    folder.write(SettingsName,
        SettingsBytes().integer(101).integer(999).text(u"user"_qs).text(u"plainpw"_qs).text(u"/gps"_qs).bytes());
    RunState state;
    {
        // Only the main window is built, so the credentials can come from nowhere but the loaded
        // file. The password still has to be protected on the way out, although it was read in
        // plain form.
        TMain window(TestConfig::loopback(folder.path()), state);
        QVERIFY(window.close());
    }
    const SettingsFile::Contents c = SettingsFile::parse(folder.read(SettingsName));
    QCOMPARE(c.strings.at(SettingsFile::UserId), u"user"_qs);
    QCOMPARE(PasswordProtector().unprotect(c.strings.at(SettingsFile::Password)), u"plainpw"_qs);
    QVERIFY(c.strings.at(SettingsFile::Password) != u"plainpw"_qs);
}

void TestSettings::dialogLayout()
{
    TestFolder folder;
    KijunApplication app(TestConfig::loopback(folder.path()));
    TSetup1 *d = app.setup;
    QCOMPARE(d->windowTitle(), u"設定"_qs);
    QVERIFY(!d->isModal());
    QVERIFY(!d->isVisible());
    // One expected control. An empty rectangle means the geometry is not compared, and an empty
    // text is skipped for labels; for push buttons the text is always compared.
    struct Expected
    {
        QWidget *w;
        const char *name;
        QString text;
        QRect geometry;
    };
    // Panel1 has no rectangle here because added sections push it down; only its size is checked,
    // further below. Rectangles are relative to the parent widget.
    const Expected controls[] = {
        { d->Panel2, "Panel2", {}, { 8, 8, 561, 81 } },
        { d->Label1, "Label1", u"ファイル保存フォルダ名"_qs, {} },
        { d->Edit1, "Edit1", {}, { 16, 37, 441, 23 } },
        { d->Button1, "Button1", u"フォルダ選択"_qs, { 463, 32, 89, 33 } },
        { d->Panel1, "Panel1", {}, {} },
        { d->Label2, "Label2", u"ユーザーID"_qs, {} },
        { d->Edit2, "Edit2", {}, { 112, 40, 137, 23 } },
        { d->Label3, "Label3", u"パスワード"_qs, {} },
        { d->MaskEdit1, "MaskEdit1", {}, { 112, 69, 134, 23 } },
        { d->LinkLabel1, "LinkLabel1", {}, { 221, 143, 180, 19 } },
        { d->BitBtn1, "BitBtn1", u"OK"_qs, { 584, 24, 81, 33 } },
        { d->BitBtn2, "BitBtn2", u"キャンセル"_qs, { 584, 72, 81, 33 } },
    };
    for (const Expected &e : controls) {
        QVERIFY2(e.w, e.name);
        QCOMPARE(e.w->objectName(), QString::fromUtf8(e.name));
        // The lookup by object name has to lead to the same widget as the member, so the name must
        // be unique within the dialog.
        QCOMPARE(d->findChild<QWidget *>(QString::fromUtf8(e.name)), e.w);
        if (!e.geometry.isNull())
            QCOMPARE(e.w->geometry(), e.geometry);
        if (auto *label = qobject_cast<QLabel *>(e.w); label && !e.text.isEmpty())
            QCOMPARE(label->text(), e.text);
        if (auto *button = qobject_cast<QPushButton *>(e.w))
            QCOMPARE(button->text(), e.text);
    }
    QVERIFY(d->LinkLabel1->text().contains(u"基準点成果等閲覧サービス"_qs));
    QCOMPARE(d->Panel1->size(), QSize(561, 178));
    // The default button is what Return triggers, which enterAndEscape relies on.
    QVERIFY(d->BitBtn1->isDefault());

    // 設定 on the main window shows it, centred on the main window, and the main window
    // stays usable.
    app.main->show();
    QTest::mouseClick(app.main->BitBtn4, Qt::LeftButton);
    QVERIFY(d->isVisible());
    QVERIFY(!d->isModal());
    // Within the window frame, which is not known before the dialog is first shown.
    QVERIFY((d->geometry().center() - app.main->geometry().center()).manhattanLength() <= 4);
}

// Other parts of the program add their group boxes to the dialog: each lands below the save
// folder and the sections before it (the data source section is the first), as wide as the
// built-in panels; the survey-results login moves below them and the dialog grows.
void TestSettings::sectionsStackBelowThePanels()
{
    TestFolder folder;
    KijunApplication app(TestConfig::loopback(folder.path()));
    TSetup1 *d = app.setup;
    auto *dataSource = d->findChild<QGroupBox *>(u"DataSourceSection"_qs);
    QVERIFY(dataSource);
    QCOMPARE(dataSource->geometry().topLeft(), QPoint(8, 8 + 81 + 6));
    QCOMPARE(d->Panel2->geometry(), QRect(8, 8, 561, 81)); // the save folder stays first
    auto *first = new QGroupBox(u"近くの基準点"_qs);
    // The width of 10 is deliberately wrong: addSection has to widen the box to 561 and leave its
    // height alone.
    first->resize(10, 120);
    d->addSection(first);
    auto *second = new QGroupBox(u"地図"_qs);
    second->resize(10, 60);
    d->addSection(second);

    QCOMPARE(first->parentWidget(), d);
    // QRect::bottom() is the last row inside the rectangle, so adding 7 leaves a gap of 6 pixels.
    // A box of height 120 at top 200 has its bottom at 319, and the next one starts at 326.
    QCOMPARE(first->geometry(), QRect(8, dataSource->geometry().bottom() + 7, 561, 120));
    QCOMPARE(second->geometry().top(), first->geometry().bottom() + 7);
    QCOMPARE(second->width(), 561);
    QCOMPARE(d->Panel1->geometry(), QRect(8, second->geometry().bottom() + 7, 561, 178));
    // By the same counting, 13 more than the bottom of Panel1 leaves 12 free pixels at the lower
    // edge of the dialog.
    QCOMPARE(d->height(), d->Panel1->geometry().bottom() + 13);
}

// The data service's account (for データ取得) and the survey-results login (for the Web tab)
// are told apart: each section says what it is for, and the account comes first, right
// below the source, on the tab that opens first.
void TestSettings::accountsToldApart()
{
    TestFolder folder;
    KijunApplication app(TestConfig::loopback(folder.path()));
    TSetup1 *d = app.setup;
    QTest::mouseClick(app.main->BitBtn4, Qt::LeftButton);
    auto *dataSource = d->findChild<QGroupBox *>(u"DataSourceSection"_qs);
    QVERIFY(dataSource->title().contains(u"データ取得"_qs));
    QVERIFY(d->Label4->text().contains(u"Web タブ"_qs));
    auto *user = dataSource->findChild<QLineEdit *>(u"userEdit"_qs);
    auto *combo = dataSource->findChild<QComboBox *>(u"sourceCombo"_qs);
    // Visibility here also proves that the account lies on the tab shown first, since widgets on a
    // tab in the background are not visible.
    QVERIFY(user->isVisible());
    // The boxes have different parents, so their positions are mapped to the dialog before being
    // compared.
    QVERIFY(user->mapTo(d, QPoint()).y() > combo->mapTo(d, QPoint()).y());
    QVERIFY(user->mapTo(d, QPoint()).y() < d->Edit2->mapTo(d, QPoint()).y());
    combo->setCurrentIndex(combo->findData(DataSources::Sftp401));
    QVERIFY(dataSource->findChild<QLabel *>(u"accountNote"_qs)->text().contains(u"電子基準点データ提供サービス"_qs));
    // KIJUN_UI_SCREENSHOTS=folder (under Xvfb): 設定 as the docs show it.
    if (const QString shots = qEnvironmentVariable("KIJUN_UI_SCREENSHOTS"); !shots.isEmpty()) {
        // Runs only when the variable names a folder. That folder must exist, because a failed
        // save of the picture fails the test.
        QTest::keyClicks(user, u"surveyor"_qs);
        QTest::qWait(300);
        QVERIFY(d->grab().save(shots + u"/datasource-settings.png"_qs));
    }
}

// The red start notes that ask for the save folder and the data service's account are
// answered in the log once 設定's OK has settled them, once each. The source list shows
// Japanese names and keeps the ids for kijun-cli.
void TestSettings::settledNotesAreSaid()
{
    TestFolder folder;
    SourceSettings::Choice choice;
    choice.name = DataSources::Sftp401;
    // The source is stored without an account before the application is built, since the note
    // asking for one is written at start-up.
    SourceSettings::save(folder.path(), choice, {});
    KijunApplication app(TestConfig::loopback(folder.path()));
    app.main->show();
    // Reads the log afresh at every call, so later checks see lines added in the meantime.
    const auto log = [&app] { return app.main->RichEdit1->toPlainText(); };
    QVERIFY2(log().contains(u"アカウントがまだありません"_qs), qPrintable(log()));

    TSetup1 *d = app.setup;
    QTest::mouseClick(app.main->BitBtn4, Qt::LeftButton);
    auto *combo = d->findChild<QComboBox *>(u"sourceCombo"_qs);
    QCOMPARE(combo->currentData().toString(), DataSources::Sftp401);
    QCOMPARE(combo->currentText(), u"国土地理院 SFTP (RINEX 4.01、1 時間ごと)"_qs);
    // For every source the visible name must not contain the id, while the tooltip has to give it
    // in the form used on the command line.
    for (int i = 0; i < combo->count(); ++i) {
        const QString id = combo->itemData(i).toString();
        QVERIFY2(!combo->itemText(i).contains(id), qPrintable(combo->itemText(i)));
        QVERIFY(combo->itemData(i, Qt::ToolTipRole).toString().contains(u"--source "_qs + id));
    }
    QVERIFY(d->findChild<QLabel *>(u"sourceDescription"_qs)->text().contains(DataSources::Sftp401));

    QTest::keyClicks(d->findChild<QLineEdit *>(u"userEdit"_qs), u"surveyor"_qs);
    QTest::keyClicks(d->findChild<QLineEdit *>(u"passwordEdit"_qs), u"s3cret"_qs);
    d->Edit1->setText(folder.file(u"GPS"_qs));
    QTest::mouseClick(d->BitBtn1, Qt::LeftButton);
    QVERIFY(!d->isVisible());
    QVERIFY2(log().contains(u"データ配信元「国土地理院 SFTP (RINEX 4.01、1 時間ごと)」のアカウントを保存しました "
                            u"(ユーザー名 surveyor)。"_qs),
        qPrintable(log()));
    QVERIFY2(log().contains(u"保存フォルダーを「%1」にしました。"_qs.arg(folder.file(u"GPS"_qs))), qPrintable(log()));

    // A second OK with nothing changed must leave the log exactly as it is, so a note that was
    // answered is not answered again.
    const QString settled = log();
    QTest::mouseClick(app.main->BitBtn4, Qt::LeftButton);
    QTest::mouseClick(d->BitBtn1, Qt::LeftButton);
    QCOMPARE(log(), settled);
}

// The data source section is stored by OK with the rest. A template that cannot work is
// refused there: the error box, the dialog stays open, nothing of the section stored and the
// save folder not taken. What キャンセル leaves is gone at the next opening.
void TestSettings::dataSourceStoredByOkOnly()
{
    TestFolder folder;
    KijunApplication app(TestConfig::loopback(folder.path()));
    TSetup1 *d = app.setup;
    // With a title bar and a task bar it still fits a 1366×768 screen.
    QVERIFY2(d->height() <= 768 - 70 && d->width() <= 1366, qPrintable(u"%1×%2"_qs.arg(d->width()).arg(d->height())));
    app.state.saveFolder = u"/old"_qs;
    QTest::mouseClick(app.main->BitBtn4, Qt::LeftButton);
    auto *combo = d->findChild<QComboBox *>(u"sourceCombo"_qs);
    auto *address = d->findChild<QLineEdit *>(u"templateEdit"_qs);
    auto *format = d->findChild<QComboBox *>(u"formatCombo"_qs);
    QVERIFY(combo && address && format);
    QCOMPARE(combo->currentData().toString(), DataSources::Classic);

    combo->setCurrentIndex(combo->findData(DataSources::Custom));
    // The template has no %s, so it cannot tell stations apart; the message has to name the
    // missing placeholder.
    QTest::keyClicks(address, u"https://mirror.example/%Y/%n/all.gz"_qs); // every station in one file
    format->setCurrentIndex(format->findData(int(WindowFiles::Format::Rinex2)));
    d->Edit1->setText(u"/new"_qs);
    QTest::mouseClick(d->BitBtn1, Qt::LeftButton);
    QCOMPARE(m_errors.size(), 1);
    QVERIFY2(m_errors.first().contains(u"%s"_qs), qPrintable(m_errors.first()));
    QVERIFY(d->isVisible());
    // A refused OK must leave no trace: neither a source file nor the new folder, although the
    // folder box itself was valid.
    QVERIFY(!QFile::exists(folder.file(SourceSettings::FileName)));
    QCOMPARE(app.state.saveFolder, u"/old"_qs);

    // Corrected, OK stores the section and takes the folder.
    m_errors.clear();
    address->setText(u"https://mirror.example/%Y/%n/%s%n0.%yo.gz"_qs);
    QTest::mouseClick(d->BitBtn1, Qt::LeftButton);
    QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join(u'\n')));
    QVERIFY(!d->isVisible());
    QCOMPARE(app.state.saveFolder, u"/new"_qs);
    QCOMPARE(SourceSettings::chosenSource(folder.path()).name, DataSources::Custom);
    QCOMPARE(SourceSettings::loadOutput(folder.path()).formatFor(DataSources::Custom), WindowFiles::Format::Rinex2);

    QTest::mouseClick(app.main->BitBtn4, Qt::LeftButton);
    // The combo keeps this choice after キャンセル closes the dialog; it is the next opening that
    // reloads the stored source and format.
    combo->setCurrentIndex(combo->findData(DataSources::Sftp401));
    QTest::mouseClick(d->BitBtn2, Qt::LeftButton);
    QTest::mouseClick(app.main->BitBtn4, Qt::LeftButton);
    QCOMPARE(combo->currentData().toString(), DataSources::Custom);
    QCOMPARE(format->currentText(), u"RINEX 2.11"_qs);
    QCOMPARE(SourceSettings::chosenSource(folder.path()).name, DataSources::Custom);
}

void TestSettings::dialogOkAndCancel()
{
    TestFolder folder;
    KijunApplication app(TestConfig::loopback(folder.path()));
    TSetup1 *d = app.setup;
    app.state.saveFolder = u"/old/GPS"_qs;

    QTest::mouseClick(app.main->BitBtn4, Qt::LeftButton);
    QCOMPARE(d->Edit1->text(), u"/old/GPS"_qs);
    d->Edit1->setText(u"/typed"_qs);
    QTest::mouseClick(d->BitBtn2, Qt::LeftButton);
    QVERIFY(!d->isVisible());
    QCOMPARE(app.state.saveFolder, u"/old/GPS"_qs);

    // Reopened, the box starts from the save folder again.
    QTest::mouseClick(app.main->BitBtn4, Qt::LeftButton);
    // The box is filled when the dialog opens, not when it is cancelled, so the discarded text
    // disappears only here.
    QCOMPARE(d->Edit1->text(), u"/old/GPS"_qs);
    // Shown again while visible, it keeps what is being typed.
    d->Edit1->setText(u"/typing"_qs);
    QTest::mouseClick(app.main->BitBtn4, Qt::LeftButton);
    QCOMPARE(d->Edit1->text(), u"/typing"_qs);

    // OK stores the text exactly as typed; the folder need not exist.
    d->Edit1->setText(u" /no/such folder "_qs);
    QTest::mouseClick(d->BitBtn1, Qt::LeftButton);
    QVERIFY(!d->isVisible());
    QCOMPARE(app.state.saveFolder, u" /no/such folder "_qs);

    // A chosen folder replaces the box; the browser starts at the save folder.
    QTest::mouseClick(app.main->BitBtn4, Qt::LeftButton);
    QString initial;
    // Replaces the folder browser, which would otherwise wait for the user, and records the folder
    // it was asked to start from.
    d->chooseFolder = [&initial](QWidget *, const QString &start) {
        initial = start;
        return u"/chosen/dir"_qs;
    };
    QTest::mouseClick(d->Button1, Qt::LeftButton);
    QCOMPARE(initial, u" /no/such folder "_qs);
    QCOMPARE(d->Edit1->text(), QDir::toNativeSeparators(u"/chosen/dir"_qs));
    QTest::mouseClick(d->BitBtn1, Qt::LeftButton);
    QCOMPARE(app.state.saveFolder, QDir::toNativeSeparators(u"/chosen/dir"_qs));
}

// A cancelled browser returns an empty string, and that is put into the box like any other result.
// OK then stores it, so the former folder is lost; キャンセル in the dialog would still keep it.
void TestSettings::cancelledBrowseThenOkEmptiesFolder()
{
    TestFolder folder;
    KijunApplication app(TestConfig::loopback(folder.path()));
    TSetup1 *d = app.setup;
    app.state.saveFolder = u"/old/GPS"_qs;
    d->chooseFolder = [](QWidget *, const QString &) { return QString(); };
    QTest::mouseClick(app.main->BitBtn4, Qt::LeftButton);
    QTest::mouseClick(d->Button1, Qt::LeftButton);
    QCOMPARE(d->Edit1->text(), QString());
    QTest::mouseClick(d->BitBtn1, Qt::LeftButton);
    QCOMPARE(app.state.saveFolder, QString());
}

// Unlike the save folder, the two login boxes are not reset by キャンセル. Their text is the value
// itself, and closing the main window writes it to the file.
void TestSettings::credentialsTypedThenCancelledAreSaved()
{
    TestFolder folder;
    {
        KijunApplication app(TestConfig::loopback(folder.path()));
        QTest::mouseClick(app.main->BitBtn4, Qt::LeftButton);
        QTest::keyClicks(app.setup->Edit2, u"newid"_qs);
        QTest::keyClicks(app.setup->MaskEdit1, u"pw"_qs);
        QTest::mouseClick(app.setup->BitBtn2, Qt::LeftButton);
        QCOMPARE(app.setup->Edit2->text(), u"newid"_qs); // the box is the value
        QVERIFY(closeWindow(app));
    }
    KijunApplication app(TestConfig::loopback(folder.path()));
    QCOMPARE(app.setup->Edit2->text(), u"newid"_qs);
    QCOMPARE(app.setup->MaskEdit1->text(), u"pw"_qs);
}

void TestSettings::enterAndEscape()
{
    TestFolder folder;
    KijunApplication app(TestConfig::loopback(folder.path()));
    TSetup1 *d = app.setup;
    app.state.saveFolder = u"/old"_qs;

    QTest::mouseClick(app.main->BitBtn4, Qt::LeftButton);
    d->Edit1->setText(u"/escaped"_qs);
    // Escape is sent to the edit box, which passes it on to the dialog, where it acts like キャンセル;
    // Return further down takes the same way to the default button.
    QTest::keyClick(d->Edit1, Qt::Key_Escape);
    QVERIFY(!d->isVisible());
    QCOMPARE(app.state.saveFolder, u"/old"_qs);

    QTest::mouseClick(app.main->BitBtn4, Qt::LeftButton);
    d->Edit1->setText(u"/entered"_qs);
    QTest::keyClick(d->Edit1, Qt::Key_Return);
    QVERIFY(!d->isVisible());
    QCOMPARE(app.state.saveFolder, u"/entered"_qs);
}

void TestSettings::passwordBox()
{
    TestFolder folder;
    KijunApplication app(TestConfig::loopback(folder.path()));
    QLineEdit *box = app.setup->MaskEdit1;
    QCOMPARE(box->echoMode(), QLineEdit::Password);
    QTest::mouseClick(app.main->BitBtn4, Qt::LeftButton);
    QTest::keyClicks(box, u"123456789"_qs);
    // Typing stops at eight characters, so the ninth key is ignored.
    QCOMPARE(box->text(), u"12345678"_qs);
    QVERIFY(!box->displayText().contains(u'1'));

    // A longer password stored by an older file is kept whole.
    TestFolder older;
    // Ten characters from a file must pass the box uncut. A fixed QLineEdit maximum of eight would
    // not do, since Qt also shortens text set by the program to that limit.
    older.write(SettingsName, SettingsBytes().integer(101).integer(999).text(u"u"_qs).text(u"0123456789"_qs).bytes());
    KijunApplication second(TestConfig::loopback(older.path()));
    QCOMPARE(second.setup->MaskEdit1->text(), u"0123456789"_qs);
}

// Only host and port are taken from the configured address: the path becomes a single slash and
// the scheme http. An address without a host gives an empty result, meaning that nothing is
// opened.
void TestSettings::linkOpensServiceTopPage_data()
{
    QTest::addColumn<QString>("service");
    QTest::addColumn<QString>("opened");
    QTest::newRow("service host") << u"http://sokuseikagis1.gsi.go.jp"_qs << u"http://sokuseikagis1.gsi.go.jp/"_qs;
    QTest::newRow("loopback with port and path") << u"http://127.0.0.1:8123/datums/"_qs << u"http://127.0.0.1:8123/"_qs;
    QTest::newRow("other scheme becomes http") << u"ftp://example.invalid/x"_qs << u"http://example.invalid/"_qs;
    QTest::newRow("no host: nothing opens") << u"file:///etc/passwd"_qs << QString();
}

void TestSettings::linkOpensServiceTopPage()
{
    QFETCH(QString, service);
    QFETCH(QString, opened);
    TestFolder folder;
    AppConfig config = TestConfig::loopback(folder.path());
    config.surveyService = QUrl(service);
    KijunApplication app(config);
    QList<QUrl> urls;
    // Catches the address instead of starting a browser. The list also shows whether a click
    // opened more than one page.
    app.setup->openUrl = [&urls](const QUrl &url) { urls.append(url); };
    QTest::mouseClick(app.main->BitBtn4, Qt::LeftButton);
    app.setup->LinkLabel1LinkClick();
    QCOMPARE(urls.isEmpty() ? QString() : urls.first().toString(), opened);
    QVERIFY(urls.size() <= 1);
}

// Provides main() with the application object that widgets need. The moc file has to be included
// below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestSettings)
#include "tst_settings.moc"
