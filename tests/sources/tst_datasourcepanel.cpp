// The data-source part of the settings dialog and the host-key question.
#include "ForeignSlot.h"
#include "TestFolder.h"

#include "core/Error.h"
#include "sources/ConnectionTestDialog.h"
#include "sources/DataSourcePanel.h"
#include "sources/DataSources.h"
#include "sources/HostKeyDialog.h"
#include "sources/SourceRun.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QCheckBox>
#include <QLabel>
#include <QSettings>
#include <QSpinBox>
#include <QTest>

// Each slot drives the real widgets: it finds them by object name, types and clicks, and then
// checks what save() left behind, either by loading the folder into a second panel or through the
// SourceSettings loaders. Slots that store settings work in a TestFolder of their own, so none
// depends on what another wrote. Input that must be refused has to surface as an Error with no
// settings file created. The host-key question needs no panel: the test emits the signal of a
// SourceRun itself and follows the dialog that appears under the parent window.
class TestDataSourcePanel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs once before the other slots and points QStandardPaths at test locations, so the user's
    // own settings folders stay out of it.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void editAndStore()
    {
        TestFolder folder;
        DataSourcePanel panel;
        // The folder is still empty: loading without a settings file must give defaults, not an
        // error.
        panel.load(folder.path());
        auto *combo = panel.findChild<QComboBox *>(QStringLiteral("sourceCombo"));
        auto *templateEdit = panel.findChild<QLineEdit *>(QStringLiteral("templateEdit"));
        auto *navigation = panel.findChild<QPlainTextEdit *>(QStringLiteral("navigationEdit"));
        // findChild() gives null for a name that does not exist, so this stops the slot before any
        // pointer is used.
        QVERIFY(combo && templateEdit && navigation);
        // Nothing stored: the classic source, as before this setting existed.
        QCOMPARE(combo->currentData().toString(), DataSources::Classic);
        QVERIFY(!templateEdit->isEnabled());

        // This has to come before the typing: a disabled widget ignores key events, and the
        // template box opens only for the custom source.
        combo->setCurrentIndex(combo->findData(DataSources::Custom));
        QVERIFY(templateEdit->isEnabled() && navigation->isEnabled());
        QTest::keyClicks(templateEdit, QStringLiteral("sftp://mirror/%Y/%n/%s%n%H.%yd.gz"));
        // The text ends in an empty line on purpose. The list compared after loading has a single
        // entry, so blank lines must not turn into templates.
        navigation->setPlainText(QStringLiteral("N=sftp://mirror/%Y/%n/%s%n%H.%yN.tar.gz\n\n"));
        QTest::keyClicks(panel.findChild<QLineEdit *>(QStringLiteral("userEdit")), QStringLiteral("surveyor"));
        QTest::keyClicks(panel.findChild<QLineEdit *>(QStringLiteral("passwordEdit")), QStringLiteral("secret"));
        auto *parallel = panel.findChild<QSpinBox *>(QStringLiteral("parallelSpin"));
        QVERIFY(parallel);
        QCOMPARE(parallel->value(), 2);
        QVERIFY(panel.findChild<QLabel *>(QStringLiteral("parallelNote"))->text().contains(QStringLiteral("共有")));
        parallel->setValue(9); // the service is shared: never more than 4
        panel.findChild<QCheckBox *>(QStringLiteral("refetchCheck"))->setChecked(true);
        panel.save(folder.path());

        // A second panel has seen none of the typing, so whatever it shows must have come from the
        // folder.
        DataSourcePanel again;
        again.load(folder.path());
        QCOMPARE(again.choice().name, DataSources::Custom);
        QCOMPARE(again.choice().navigationTemplates,
            QStringList { QStringLiteral("N=sftp://mirror/%Y/%n/%s%n%H.%yN.tar.gz") });
        QCOMPARE(again.account().user, QStringLiteral("surveyor"));
        QCOMPARE(again.account().password, QStringLiteral("secret"));
        // No split was entered anywhere: the source built from this template, with %H in its file
        // name, comes out as hourly.
        QCOMPARE(again.source().split, DataSource::Split::Hourly);
        QCOMPARE(again.transfers().parallel, 4);
        QVERIFY(again.transfers().refetch);
        // A hand-edited file is held to the same limit.
        QSettings edited(folder.file(SourceSettings::FileName), QSettings::IniFormat);
        // Writes past the panel, so the spin box cannot limit the value and the loader has to.
        // sync() puts it on disk at once instead of leaving it pending in the QSettings object.
        edited.setValue(QStringLiteral("transfers/parallel"), 16);
        edited.sync();
        QCOMPARE(SourceSettings::loadParallel(folder.path()), 4);
        // The password came back through account() above, so it is stored, but its plain text must
        // not be found in the file.
        QVERIFY(!folder.read(SourceSettings::FileName).contains("secret"));
    }

    // The proxy through the widgets: only 指定する opens the address and its account; a bad
    // address is refused by save() with nothing stored, a good one comes back with its
    // password sealed.
    void proxyThroughTheWidgets()
    {
        TestFolder folder;
        DataSourcePanel panel;
        panel.load(folder.path());
        auto *mode = panel.findChild<QComboBox *>(QStringLiteral("proxyModeCombo"));
        auto *address = panel.findChild<QLineEdit *>(QStringLiteral("proxyAddressEdit"));
        auto *user = panel.findChild<QLineEdit *>(QStringLiteral("proxyUserEdit"));
        auto *password = panel.findChild<QLineEdit *>(QStringLiteral("proxyPasswordEdit"));
        QVERIFY(mode && address && user && password);
        QCOMPARE(mode->currentText(), QStringLiteral("使わない"));
        QVERIFY(!address->isEnabled());
        QCOMPARE(password->echoMode(), QLineEdit::Password);

        // findText() gives -1 if the entry is renamed. That would leave nothing selected, and the
        // enabled check below would fail.
        mode->setCurrentIndex(mode->findText(QStringLiteral("指定する")));
        QVERIFY(address->isEnabled() && user->isEnabled() && password->isEnabled());
        QTest::keyClicks(address, QStringLiteral("socks5://proxy.office.lan:1080"));
        // QFAIL ends the slot if save() returns normally. The message is checked too, so that an
        // Error about some other part of the panel does not pass for the proxy's refusal.
        try {
            panel.save(folder.path());
            QFAIL("a socks proxy was stored");
        } catch (const Error &error) {
            QVERIFY(error.text().contains(QStringLiteral("プロキシ")));
        }
        // The folder started empty, so a missing file shows that the address is checked before any
        // of the settings are written, not just before the proxy's own.
        QVERIFY(!QFile::exists(folder.file(SourceSettings::FileName)));

        // keyClicks() adds to what is in the box, so without this the good address would be
        // appended to the refused one.
        address->clear();
        QTest::keyClicks(address, QStringLiteral("http://proxy.office.lan:8080"));
        QTest::keyClicks(user, QStringLiteral("kanri"));
        QTest::keyClicks(password, QStringLiteral("Pr0xy-Himitsu"));
        panel.save(folder.path());
        QVERIFY(!folder.read(SourceSettings::FileName).contains("Pr0xy-Himitsu"));

        DataSourcePanel again;
        again.load(folder.path());
        QCOMPARE(again.proxy().mode, SourceSettings::ProxySetting::Mode::Manual);
        QCOMPARE(again.proxy().address, QStringLiteral("http://proxy.office.lan:8080"));
        QCOMPARE(again.proxy().user, QStringLiteral("kanri"));
        QCOMPARE(again.proxy().password, QStringLiteral("Pr0xy-Himitsu"));
    }

    // The output format belongs to the source the combo shows: each source keeps its own
    // through switching, save and load; classic has none to choose.
    void outputFormatPerSource()
    {
        TestFolder folder;
        DataSourcePanel panel;
        panel.load(folder.path());
        auto *sources = panel.findChild<QComboBox *>(QStringLiteral("sourceCombo"));
        auto *format = panel.findChild<QComboBox *>(QStringLiteral("formatCombo"));
        auto *keepHourly = panel.findChild<QCheckBox *>(QStringLiteral("keepHourlyCheck"));
        QVERIFY(sources && format && keepHourly);
        QVERIFY(!format->isEnabled()); // classic
        const auto choose
            = [](QComboBox *combo, const QVariant &value) { combo->setCurrentIndex(combo->findData(value)); };
        // The combo's entries carry the enum as an int, which is why choose() is given int(...)
        // and the value is cast back here.
        const auto shown = [format] { return WindowFiles::Format(format->currentData().toInt()); };

        choose(sources, DataSources::Sftp401);
        QVERIFY(format->isEnabled());
        QCOMPARE(format->currentText(), QStringLiteral("配信のまま"));
        // The two sources get different formats on purpose: with one format shared by all of them,
        // going back to the first would show Rinex2 instead of Rinex3.
        choose(format, int(WindowFiles::Format::Rinex3));
        choose(sources, DataSources::Sftp211);
        QCOMPARE(shown(), WindowFiles::Format::AsDelivered);
        choose(format, int(WindowFiles::Format::Rinex2));
        choose(sources, DataSources::Sftp401);
        QCOMPARE(shown(), WindowFiles::Format::Rinex3);
        keepHourly->setChecked(true);
        // Saved while Sftp401 is showing, so the choice made for Sftp211 must be stored although
        // the combo no longer displays it.
        panel.save(folder.path());

        // What a run reads, and what the dialog shows when it opens again.
        const SourceSettings::Output stored = SourceSettings::loadOutput(folder.path());
        QCOMPARE(stored.formatFor(DataSources::Sftp401), WindowFiles::Format::Rinex3);
        QCOMPARE(stored.formatFor(DataSources::Sftp211), WindowFiles::Format::Rinex2);
        // This source was never selected, so it must report the default and not a neighbour's
        // format.
        QCOMPARE(stored.formatFor(DataSources::Sftp302), WindowFiles::Format::AsDelivered);
        QVERIFY(stored.keepHourly);
        DataSourcePanel again;
        again.load(folder.path());
        auto *againFormat = again.findChild<QComboBox *>(QStringLiteral("formatCombo"));
        auto *againSources = again.findChild<QComboBox *>(QStringLiteral("sourceCombo"));
        QCOMPARE(againSources->currentData().toString(), DataSources::Sftp401);
        QCOMPARE(againFormat->currentText(), QStringLiteral("RINEX 3.02"));
        choose(againSources, DataSources::Sftp211);
        QCOMPARE(againFormat->currentText(), QStringLiteral("RINEX 2.11"));
        choose(againSources, DataSources::Sftp302);
        QCOMPARE(againFormat->currentText(), QStringLiteral("配信のまま"));
        // Passing through classic shows 配信のまま in a disabled combo. That display must not be taken
        // as a choice, so the next source still has its RINEX 2.11.
        choose(againSources, DataSources::Classic);
        QVERIFY(!againFormat->isEnabled());
        QCOMPARE(againFormat->currentText(), QStringLiteral("配信のまま"));
        choose(againSources, DataSources::Sftp211);
        QCOMPARE(againFormat->currentText(), QStringLiteral("RINEX 2.11"));
        QVERIFY(again.findChild<QCheckBox *>(QStringLiteral("keepHourlyCheck"))->isChecked());
    }

    // DATASOURCE.ini from another computer: the boxes stay empty and say why, 接続テスト
    // refuses to try the account or the proxy with it, and OK keeps a slot not typed anew.
    void passwordsSealedElsewhere()
    {
        TestFolder folder;
        // The two slots are sealed from different passwords, so the checks after save() can tell
        // which one was replaced and which one was kept.
        const QString accountSlot = foreignSlot(QStringLiteral("himitsu-42"));
        const QString proxySlot = foreignSlot(QStringLiteral("Pr0xy-Himitsu"));
        folder.write(SourceSettings::FileName,
            QStringLiteral("[data_source]\nname=gsi-sftp-4.01\n[account]\nuser=surveyor\npassword=%1\n"
                           "[proxy]\nmode=manual\naddress=http://127.0.0.1:9\nuser=kanri\npassword=%2\n")
                .arg(accountSlot, proxySlot)
                .toUtf8());
        DataSourcePanel panel;
        panel.load(folder.path());
        auto *password = panel.findChild<QLineEdit *>(QStringLiteral("passwordEdit"));
        auto *proxyPassword = panel.findChild<QLineEdit *>(QStringLiteral("proxyPasswordEdit"));
        QVERIFY(password && proxyPassword);
        QCOMPARE(password->text(), QString());
        // A line edit shows its placeholder only while it is empty, so the note is visible only
        // because the password box was left blank.
        QVERIFY(password->placeholderText().contains(QStringLiteral("読めません")));
        QCOMPARE(proxyPassword->text(), QString());
        QVERIFY(proxyPassword->placeholderText().contains(QStringLiteral("読めません")));

        // Returns the text of the Error, or an empty string if the test was allowed to start,
        // which fails the contains() checks. It holds the panel by reference, so each call judges
        // the boxes as they are then.
        const auto refusal = [&panel]() -> QString {
            try {
                panel.testConnection();
            } catch (const Error &error) {
                return error.text();
            }
            return {};
        };
        // Both passwords are unreadable here, and the account's is reported first. Only after a
        // new one is typed does the proxy's refusal come up.
        QVERIFY2(refusal().contains(QStringLiteral("データ配信元のパスワードは、このコンピューターでは読めません")),
            qPrintable(refusal()));
        QTest::keyClicks(password, QStringLiteral("atarashii"));
        QVERIFY2(refusal().contains(QStringLiteral("プロキシのパスワードは、このコンピューターでは読めません")),
            qPrintable(refusal()));
        // Both refusals must come before a dialog is created, so none may be left under the panel.
        QVERIFY(!panel.findChild<ConnectionTestDialog *>());

        // One box was retyped and the other left empty. An empty box here means "unchanged":
        // storing it as an empty password would destroy the sealed one.
        panel.save(folder.path());
        const QByteArray stored = folder.read(SourceSettings::FileName);
        QVERIFY(!stored.contains(accountSlot.toLatin1()));
        QVERIFY(stored.contains(proxySlot.toLatin1()));
        QCOMPARE(SourceSettings::loadAccount(folder.path()).password, QStringLiteral("atarashii"));
        // Loading an unreadable password does not throw; the flag is how a caller learns that the
        // empty password is not the real setting.
        QVERIFY(SourceSettings::loadProxy(folder.path()).passwordUnreadable);
    }

    void unusableTemplateIsNotStored()
    {
        TestFolder folder;
        DataSourcePanel panel;
        // The template has no %s, so every station would lead to the same file. setChoice() puts
        // it in without typing, and save() must still check it.
        panel.setChoice({ DataSources::Custom, QStringLiteral("https://mirror/%Y/%n/all.gz"), {} });
        QVERIFY_THROWS_EXCEPTION(Error, panel.save(folder.path()));
        QVERIFY(!QFile::exists(folder.file(SourceSettings::FileName)));
    }

    // A key is forgotten only when the dialog's changes are stored.
    void forgetAKey()
    {
        TestFolder folder;
        HostKeyStore store(folder.file(QStringLiteral("keys.txt")));
        // 43 characters is the length of a SHA-256 fingerprint in base64 without padding: 256 bits
        // at 6 bits a character, rounded up.
        store.trust(QStringLiteral("a.example:22"), QStringLiteral("SHA256:") + QString(43, u'a'));
        store.trust(QStringLiteral("b.example:22"), QStringLiteral("SHA256:") + QString(43, u'b'));
        DataSourcePanel panel;
        panel.setHostKeyStore(store);
        auto *list = panel.findChild<QListWidget *>(QStringLiteral("hostKeyList"));
        auto *forget = panel.findChild<QPushButton *>(QStringLiteral("forgetKeyButton"));
        QCOMPARE(list->count(), 2);
        QVERIFY(!forget->isEnabled());
        // The button opens only with a row selected, and a click on a disabled button does
        // nothing, so the selection must come first.
        list->setCurrentRow(0);
        QVERIFY(list->currentItem()->text().startsWith(QStringLiteral("a.example:22  SHA256:aaa")));
        QTest::mouseClick(forget, Qt::LeftButton);
        QCOMPARE(list->count(), 1);
        QCOMPARE(store.all().size(), 2); // not yet: the dialog may still be cancelled
        panel.save(folder.path());
        // Only the forgotten key goes; the other one must survive the save.
        QCOMPARE(store.all().keys(), QStringList { QStringLiteral("b.example:22") });
    }

    // Each row pairs a button's object name with the code that QDialog::finished must carry after
    // it is clicked.
    void hostKeyQuestion_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("result");
        QTest::newRow("trust") << QStringLiteral("trustButton") << int(QDialog::Accepted);
        QTest::newRow("refuse") << QStringLiteral("refuseButton") << int(QDialog::Rejected);
    }

    void hostKeyQuestion()
    {
        QFETCH(QString, button);
        QFETCH(int, result);
        const QString key = QStringLiteral("SHA256:") + QString(43, u'k');
        QWidget window;
        SourceRun run;
        // Must come before the emit, since a signal with nothing connected is lost. The run is
        // never started, so no server is involved.
        HostKeyDialog::attach(&run, &window);
        Q_EMIT run.hostKeyQuestion(QStringLiteral("terras.gsi.go.jp:22"), key);
        // Looked up without waiting: the dialog must exist by the time the emit returns, and
        // opening it must not block the sender.
        auto *dialog = window.findChild<HostKeyDialog *>();
        QVERIFY(dialog);
        QVERIFY(dialog->findChild<QLabel *>(QStringLiteral("hostLabel"))
                    ->text()
                    .contains(QStringLiteral("terras.gsi.go.jp:22")));
        // Compared as a whole, because a shortened fingerprint could not be checked against the
        // server's.
        QCOMPARE(dialog->findChild<QLineEdit *>(QStringLiteral("fingerprintEdit"))->text(), key);
        // Refusing is what Enter does.
        QVERIFY(dialog->refuseButton()->isDefault());
        // -1 is neither Accepted nor Rejected, so a dialog that never finishes fails the
        // comparison in both rows.
        int got = -1;
        connect(dialog, &QDialog::finished, &window, [&got](int r) { got = r; });
        QTest::mouseClick(dialog->findChild<QPushButton *>(button), Qt::LeftButton);
        QCOMPARE(got, result);
        // Waits, because the dialog may be deleted only once the event loop runs again.
        QTRY_VERIFY(!window.findChild<HostKeyDialog *>());
    }
};

// Widgets need a QApplication, which this main() creates. The moc include below is needed because
// the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TestDataSourcePanel)
#include "tst_datasourcepanel.moc"
