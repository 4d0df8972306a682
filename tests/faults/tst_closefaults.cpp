// Closing the program on a full disk: the close shows the error, stays open, keeps both
// files of the last run whole (or the settings file already replaced whole), leaves no
// temporary file behind, and a later close, with room again, saves everything.
#include "catalogue/CatalogueFile.h"
#include "settings/SettingsFile.h"
#include "widgets/ErrorBox.h"
#include "app/KijunApplication.h"
#include "core/StringGrid.h"
#include "app/TMain.h"

#include "DiskRoom.h"
#include "TestConfig.h"
#include "TestFolder.h"

#include <QDir>
#include <QStandardPaths>
#include <QTest>

namespace {

const QString SettingsName = QStringLiteral("SORAFUNE.dat");
const QString CatalogueName = QStringLiteral("Kijyun.dat");

// The files of the folder but the remembered choices (choices.ini, a courtesy whose small
// write may or may not find room): no temporary file may be among them.
QStringList fileEntries(const QString &folder)
{
    QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    names.removeAll(QStringLiteral("choices.ini"));
    names.sort();
    return names;
}

// Selection row r as the settings file holds it.
QString settingsRow(const QByteArray &bytes, int r) { return SettingsFile::parse(bytes).rows.value(r); }

} // namespace

class TestCloseFaults : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void fullDiskAtClose_data();
    void fullDiskAtClose();

private:
    QStringList m_errors;
};

void TestCloseFaults::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    ErrorBox::setSink([this](const QString &text) { m_errors.append(text); });
}

void TestCloseFaults::cleanupTestCase() { ErrorBox::setSink({}); }

void TestCloseFaults::fullDiskAtClose_data()
{
    QTest::addColumn<qint64>("room");
    QTest::addColumn<bool>("settingsReplaced");
    QTest::addColumn<QString>("errorNames");
    // The settings file is written first, then the catalogue (about 1 MB here).
    QTest::newRow("no room for the settings file") << qint64(16) << false << u"設定ファイル"_qs;
    QTest::newRow("no room for the catalogue") << qint64(64 * 1024) << true << u"基準点一覧ファイル"_qs;
}

void TestCloseFaults::fullDiskAtClose()
{
    if (const char *reason = DiskRoom::unavailableReason())
        QSKIP(reason);
    QFETCH(qint64, room);
    QFETCH(bool, settingsReplaced);
    QFETCH(QString, errorNames);

    TestFolder folder;
    {
        // The files of the previous run.
        SettingsFile::Contents settings;
        settings.rowCount = 101;
        settings.rows.insert(2, u"2,旧局,940001,○"_qs);
        folder.write(SettingsName, SettingsFile::serialize(settings));
        StringGrid catalogue(40, 2000, 1, 1);
        for (int r = 0; r < catalogue.rowCount(); ++r) {
            for (int c = 0; c < 29; ++c)
                catalogue.setCell(c, r, u"旧%1-%2"_qs.arg(r).arg(c));
        }
        CatalogueFile::save(folder.file(CatalogueName), catalogue);
    }
    const QByteArray oldSettings = folder.read(SettingsName);
    const QByteArray oldCatalogue = folder.read(CatalogueName);
    QVERIFY(oldCatalogue.size() > room && (settingsReplaced || oldSettings.size() > room));

    const AppConfig config = TestConfig::loopback(folder.path());
    KijunApplication app(config);
    TMain *w = app.main;
    QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join(u'\n')));
    QCOMPARE(w->selectionGrid()->cell(1, 2), u"旧局"_qs);
    QCOMPARE(w->catalogueGrid()->cell(3, 5), u"旧5-3"_qs);
    w->selectionGrid()->setCell(1, 3, u"新局"_qs);
    w->catalogueGrid()->setCell(3, 5, u"新"_qs);
    w->show();

    {
        DiskRoom full(room);
        QVERIFY(!w->close());
    }
    QVERIFY(w->isVisible());
    QCOMPARE(m_errors.size(), 1);
    QVERIFY2(
        m_errors.first().contains(errorNames) && m_errors.first().contains(u"保存"_qs), qPrintable(m_errors.first()));
    if (settingsReplaced)
        QVERIFY(settingsRow(folder.read(SettingsName), 3).contains(u"新局"_qs));
    else
        QCOMPARE(folder.read(SettingsName), oldSettings);
    QCOMPARE(folder.read(CatalogueName), oldCatalogue);
    QCOMPARE(fileEntries(folder.path()), (QStringList { CatalogueName, SettingsName }));

    // Room again: the next close saves what the window held.
    m_errors.clear();
    QVERIFY(w->close());
    QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join(u'\n')));
    QVERIFY(settingsRow(folder.read(SettingsName), 3).contains(u"新局"_qs));
    const CatalogueFile::ParseResult saved = CatalogueFile::parse(folder.read(CatalogueName));
    QVERIFY2(saved.ok(), qPrintable(saved.problem));
    QVERIFY(saved.image.rows.at(5).contains(u"新"_qs));
    QCOMPARE(fileEntries(folder.path()), (QStringList { CatalogueName, SettingsName }));
}

QTEST_MAIN(TestCloseFaults)
#include "tst_closefaults.moc"
