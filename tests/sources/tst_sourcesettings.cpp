// The stored data-source choice and account, endpoints.ini's [data_source] group, and the
// trusted host keys.
#include "ForeignSlot.h"
#include "TestFolder.h"

#include "core/Error.h"
#include "sources/DataSources.h"
#include "sources/HostKeyStore.h"
#include "sources/SourceSettings.h"

#include <QDir>
#include <QStandardPaths>
#include <QTest>

using namespace Qt::StringLiterals;

class TestSourceSettings : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void accountRoundTripNeverInClear()
    {
        TestFolder folder;
        const QString password = QStringLiteral("パス-Word#42");
        SourceSettings::Choice choice { DataSources::Sftp401, {}, {} };
        SourceSettings::save(folder.path(), choice, { QStringLiteral("surveyor"), password });

        const QByteArray bytes = folder.read(SourceSettings::FileName);
        QVERIFY(!bytes.isEmpty());
        QVERIFY(!bytes.contains(password.toUtf8()));
        QVERIFY(!bytes.contains(QByteArray("Word#42")));
        QCOMPARE(SourceSettings::loadAccount(folder.path()).password, password);
        QCOMPARE(SourceSettings::loadAccount(folder.path()).user, QStringLiteral("surveyor"));
        QCOMPARE(SourceSettings::loadChoice(folder.path()).name, DataSources::Sftp401);
        // The settings file of earlier releases is not touched.
        QVERIFY(!QFile::exists(folder.file(QStringLiteral("SORAFUNE.dat"))));
    }

    // The proxy's password is sealed as the account's; one typed into the address is moved
    // out of it, so that the address (stored in clear) never carries it.
    void proxyRoundTripNeverInClear_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::newRow("fields") << "http://proxy.office.lan:8080"
                                << "kanri"
                                << "Pr0xy-Himitsu";
        QTest::newRow("in the address") << "http://kanri:Pr0xy-Himitsu@proxy.office.lan:8080"
                                        << ""
                                        << "";
    }

    void proxyRoundTripNeverInClear()
    {
        QFETCH(QString, address);
        QFETCH(QString, user);
        QFETCH(QString, password);
        TestFolder folder;
        SourceSettings::ProxySetting proxy { SourceSettings::ProxySetting::Mode::Manual, address, user, password };
        SourceSettings::saveProxy(folder.path(), proxy);

        const QByteArray bytes = folder.read(SourceSettings::FileName);
        QVERIFY(!bytes.contains("Pr0xy-Himitsu"));
        const SourceSettings::ProxySetting loaded = SourceSettings::loadProxy(folder.path());
        QCOMPARE(loaded.mode, SourceSettings::ProxySetting::Mode::Manual);
        QCOMPARE(loaded.address, QStringLiteral("http://proxy.office.lan:8080"));
        QCOMPARE(loaded.user, QStringLiteral("kanri"));
        QCOMPARE(loaded.password, QStringLiteral("Pr0xy-Himitsu"));
        const std::optional<ProxyServer> server
            = SourceSettings::proxyFor(loaded, QStringLiteral("sftp"), DataSources::DefaultHost);
        QVERIFY(server);
        QCOMPARE(server->display(), QStringLiteral("http://kanri@proxy.office.lan:8080"));
        QCOMPARE(server->password, QStringLiteral("Pr0xy-Himitsu"));
    }

    // DATASOURCE.ini copied from another user or computer: its slots were sealed under a key
    // that is not this user's. Neither password is ever handed out, a proxy account with one
    // is refused before it is used, and saving the settings untouched keeps both slots.
    void passwordsSealedElsewhere()
    {
        TestFolder folder;
        const QString accountSlot = foreignSlot(QStringLiteral("himitsu-42"));
        const QString proxySlot = foreignSlot(QStringLiteral("Pr0xy-Himitsu"));
        folder.write(SourceSettings::FileName,
            QStringLiteral("[data_source]\nname=gsi-sftp-4.01\n[account]\nuser=surveyor\npassword=%1\n"
                           "[proxy]\nmode=manual\naddress=http://proxy.office.lan:8080\nuser=kanri\npassword=%2\n")
                .arg(accountSlot, proxySlot)
                .toUtf8());

        const SourceSettings::Account account = SourceSettings::loadAccount(folder.path());
        QCOMPARE(account.user, QStringLiteral("surveyor"));
        QCOMPARE(account.password, QString());
        QVERIFY(account.passwordUnreadable);
        const SourceSettings::ProxySetting proxy = SourceSettings::loadProxy(folder.path());
        QCOMPARE(proxy.password, QString());
        QVERIFY(proxy.passwordUnreadable);
        try {
            SourceSettings::proxyFor(proxy, QStringLiteral("sftp"), DataSources::DefaultHost);
            QFAIL("a proxy account whose password does not open was used");
        } catch (const Error &error) {
            QVERIFY2(error.text().contains(QStringLiteral("プロキシのパスワードは、このコンピューターでは読めません")),
                qPrintable(error.text()));
            QVERIFY(error.text().contains(QStringLiteral("「設定」")));
        }

        // Said at start-up as well.
        const QStringList notes = SourceSettings::startNotes(folder.path(), false, QStringLiteral("/gps"));
        QCOMPARE(notes.size(), 2);
        QCOMPARE(notes.at(0), SourceSettings::unreadablePasswordText(SourceSettings::Speaker::Window));
        QCOMPARE(notes.at(1), SourceSettings::unreadableProxyPasswordText(SourceSettings::Speaker::Window));

        // 設定 saved without a new password: the slots stay as they were.
        SourceSettings::save(folder.path(), { DataSources::Sftp401, {}, {} }, account);
        SourceSettings::saveProxy(folder.path(), proxy);
        const QByteArray kept = folder.read(SourceSettings::FileName);
        QVERIFY(kept.contains(accountSlot.toLatin1()));
        QVERIFY(kept.contains(proxySlot.toLatin1()));
        QVERIFY(SourceSettings::loadAccount(folder.path()).passwordUnreadable);

        // A password entered again replaces the slot and opens here.
        SourceSettings::save(folder.path(), { DataSources::Sftp401, {}, {} },
            { QStringLiteral("surveyor"), QStringLiteral("atarashii") });
        const SourceSettings::Account again = SourceSettings::loadAccount(folder.path());
        QCOMPARE(again.password, QStringLiteral("atarashii"));
        QVERIFY(!again.passwordUnreadable);
        QVERIFY(!folder.read(SourceSettings::FileName).contains(accountSlot.toLatin1()));
    }

    void proxyModes()
    {
        TestFolder folder;
        QCOMPARE(SourceSettings::loadProxy(folder.path()).mode, SourceSettings::ProxySetting::Mode::None);
        QVERIFY(!SourceSettings::proxyFor({}, QStringLiteral("sftp"), DataSources::DefaultHost));
        // A manual address that is no http proxy is refused and nothing is written.
        SourceSettings::ProxySetting socks { SourceSettings::ProxySetting::Mode::Manual,
            QStringLiteral("socks5://proxy:1080"), {}, {} };
        QVERIFY_THROWS_EXCEPTION(Error, SourceSettings::saveProxy(folder.path(), socks));
        QVERIFY(!QFile::exists(folder.file(SourceSettings::FileName)));
        SourceSettings::ProxySetting system { SourceSettings::ProxySetting::Mode::System, {}, {}, {} };
        SourceSettings::saveProxy(folder.path(), system);
        QCOMPARE(SourceSettings::loadProxy(folder.path()).mode, SourceSettings::ProxySetting::Mode::System);
    }

    void customChoiceRoundTrip()
    {
        TestFolder folder;
        const SourceSettings::Choice choice { DataSources::Custom, QStringLiteral("https://m/%Y/%n/%s%n%H.%yd.gz"),
            { QStringLiteral("N=https://m/%Y/%n/%s%n%H.%yN.tar.gz"),
                QStringLiteral("g=https://m/%Y/%n/%s%n%H.%yg.gz") } };
        SourceSettings::save(folder.path(), choice, {});
        const SourceSettings::Choice loaded = SourceSettings::loadChoice(folder.path());
        QCOMPARE(loaded.observationTemplate, choice.observationTemplate);
        QCOMPARE(loaded.navigationTemplates, choice.navigationTemplates);
        const DataSource source = SourceSettings::chosenSource(folder.path());
        QCOMPARE(source.split, DataSource::Split::Hourly);
        QCOMPARE(source.navigationTemplates.size(), 2);
    }

    void endpointsNameTheSource_data()
    {
        QTest::addColumn<QByteArray>("endpoints"); // endpoints.ini, empty: none
        QTest::addColumn<bool>("stored"); // a choice saved in the settings dialog
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("observationTemplate");

        QTest::newRow("nothing set: classic")
            << QByteArray() << false << DataSources::Classic
            << QStringLiteral("http://terras.gsi.go.jp/data/GPS_products/%Y/%n/%s%n%w.%yo.gz");
        QTest::newRow("endpoints name a built-in on another host")
            << QByteArray("[data_source]\nname=gsi-sftp-2.11\nhost=127.0.0.1:2222\n") << false << DataSources::Sftp211
            << QStringLiteral("sftp://127.0.0.1:2222/data/GR_2.11/%Y/%n/%s%n0.%yo.gz");
        QTest::newRow("endpoints template alone means custom")
            << QByteArray("[data_source]\ntemplate=ftp://mirror/%Y/%n/%s%n0.%yo.gz\n"
                          "navigation_templates=n=ftp://mirror/%Y/%n/%s%n0.%yn.gz, g=ftp://mirror/%Y/%n/%s%n0.%yg.gz\n")
            << false << DataSources::Custom << QStringLiteral("ftp://mirror/%Y/%n/%s%n0.%yo.gz");
        QTest::newRow("the dialog's choice wins, the host still applies")
            << QByteArray("[data_source]\nname=gsi-sftp-2.11\nhost=sim:22\n") << true << DataSources::Sftp401
            << QStringLiteral("sftp://sim:22/data/GRJE_4.01/%Y/%n/%s%n%H.%yd.gz");
    }

    void endpointsNameTheSource()
    {
        QFETCH(QByteArray, endpoints);
        QFETCH(bool, stored);
        QFETCH(QString, name);
        QFETCH(QString, observationTemplate);
        TestFolder folder;
        if (!endpoints.isEmpty())
            folder.write(QStringLiteral("endpoints.ini"), endpoints);
        if (stored)
            SourceSettings::save(folder.path(), { DataSources::Sftp401, {}, {} }, {});
        const DataSource source = SourceSettings::chosenSource(folder.path());
        QCOMPARE(source.name, name);
        QCOMPARE(source.observationTemplate, observationTemplate);
        if (name == DataSources::Custom)
            QCOMPARE(source.navigationTemplates.keys(), (QStringList { QStringLiteral("g"), QStringLiteral("n") }));
    }

    // The source a start settles on when none is chosen: a new installation gets the one GSI
    // serves today, an earlier release's folder keeps classic and is told once per start.
    void startingSource_data()
    {
        QTest::addColumn<bool>("newInstallation");
        QTest::addColumn<QStringList>("files"); // present in the folder beforehand
        QTest::addColumn<QString>("source");
        QTest::addColumn<bool>("note");
        QTest::newRow("new installation") << true << QStringList() << DataSources::Sftp401 << false;
        QTest::newRow("earlier release's folder")
            << false << QStringList { u"SORAFUNE.dat"_s } << DataSources::Classic << true;
        QTest::newRow("a choice stored stays")
            << false << QStringList { u"SORAFUNE.dat"_s, u"DATASOURCE.ini"_s } << DataSources::Sftp211 << false;
        QTest::newRow("endpoints name one")
            << true << QStringList { u"endpoints.ini"_s } << DataSources::Sftp302 << false;
    }

    void startingSource()
    {
        QFETCH(bool, newInstallation);
        QFETCH(QStringList, files);
        QFETCH(QString, source);
        QFETCH(bool, note);
        TestFolder folder;
        for (const QString &file : files) {
            if (file == u"DATASOURCE.ini")
                folder.write(file, "[data_source]\nname=gsi-sftp-2.11\n");
            else if (file == u"endpoints.ini")
                folder.write(file, "[data_source]\nname=gsi-sftp-3.02\n");
            else
                folder.write(file, "x");
        }
        const QString said = SourceSettings::settleStartingSource(folder.path(), newInstallation);
        QCOMPARE(!said.isEmpty(), note);
        if (note)
            QVERIFY2(said.contains(u"「設定」の「データ配信元」"_s), qPrintable(said));
        QCOMPARE(SourceSettings::loadChoice(folder.path()).name, source);
        // What was settled holds at the next start, also once the settings file exists.
        folder.write(u"SORAFUNE.dat"_s, "x");
        QCOMPARE(SourceSettings::settleStartingSource(folder.path(), false).isEmpty(), source != DataSources::Classic);
        QCOMPARE(SourceSettings::loadChoice(folder.path()).name, source);
    }

    // A DATASOURCE.ini that is no settings file is said to be damaged once, kept aside as it
    // was, and the folder starts from a new installation's source, even in an earlier
    // release's folder; a sound file, hand-edited ones too, is left as it is.
    void damagedFileKeptAside_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("endpoints"); // endpoints.ini names gsi-sftp-3.02
        QTest::addColumn<QString>("problem"); // empty: sound
        QTest::addColumn<QString>("source");

        const QByteArray sound = "[data_source]\nname=gsi-sftp-2.11\n[account]\nuser=kanri\n";
        QTest::newRow("as Kijun writes it") << sound << false << QString() << DataSources::Sftp211;
        QTest::newRow("hand-edited: BOM, CR LF, comments, blank lines")
            << QByteArray("\xef\xbb\xbf; 現場用\r\n\r\n[data_source]\r\nname = gsi-sftp-2.11\r\n") << false << QString()
            << DataSources::Sftp211;
        QTest::newRow("only other groups: no choice, not damaged")
            << QByteArray("[transfers]\nparallel=1\n") << false << QString() << DataSources::Classic;
        QTest::newRow("empty") << QByteArray() << false << u"空のファイルです"_s << DataSources::Sftp401;
        QTest::newRow("binary") << QByteArray("\x1f\x8b\x08\0\0\0\0\0\0\x03\xcb\x48", 12) << false
                                << u"UTF-8 の文字ではない"_s << DataSources::Sftp401;
        QTest::newRow("Shift_JIS text") << QByteArray("[data_source]\nname=\x8c\xbb\x8f\xea\n") << false
                                        << u"UTF-8 の文字ではない"_s << DataSources::Sftp401;
        QTest::newRow("NUL bytes") << QByteArray("[data_source]\nname=gsi\0\0\0", 25) << false << u"制御文字"_s
                                   << DataSources::Sftp401;
        QTest::newRow("text of something else") << QByteArray("gsi-sftp-2.11\nkanri\n") << false
                                                << u"設定の行ではない「gsi-sftp-2.11」"_s << DataSources::Sftp401;
        QTest::newRow("endpoints name the source")
            << QByteArray("garbage") << true << u"設定の行ではない"_s << DataSources::Sftp302;
    }

    void damagedFileKeptAside()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, endpoints);
        QFETCH(QString, problem);
        QFETCH(QString, source);
        TestFolder folder;
        folder.write(u"SORAFUNE.dat"_s, "x"); // an earlier release's folder
        folder.write(SourceSettings::FileName, bytes);
        if (endpoints)
            folder.write(u"endpoints.ini"_s, "[data_source]\nname=gsi-sftp-3.02\n");
        const QString said = SourceSettings::keepAsideIfDamaged(folder.path());
        const QStringList kept
            = QDir(folder.path()).entryList({ SourceSettings::FileName + u".damaged-*"_s }, QDir::Files);
        if (problem.isEmpty()) {
            QCOMPARE(said, QString());
            QVERIFY(kept.isEmpty());
            QCOMPARE(folder.read(SourceSettings::FileName), bytes);
        } else {
            QVERIFY2(said.contains(u"壊れている"_s) && said.contains(problem), qPrintable(said));
            QCOMPARE(kept.size(), 1);
            QVERIFY2(said.contains(kept.first()), qPrintable(said));
            QCOMPARE(folder.read(kept.first()), bytes);
            QVERIFY2(said.contains(source), qPrintable(said));
            QCOMPARE(SourceSettings::keepAsideIfDamaged(folder.path()), QString()); // said once
        }
        QCOMPARE(SourceSettings::chosenSource(folder.path()).name, source);
    }

    void unknownNamesAreRefused()
    {
        TestFolder folder;
        QVERIFY_THROWS_EXCEPTION(
            Error, SourceSettings::fromNameOrTemplate(QStringLiteral("gsi-ftp"), {}, folder.path()));
        QVERIFY_THROWS_EXCEPTION(
            Error, SourceSettings::fromNameOrTemplate(QStringLiteral("https://m/%Y.gz"), {}, folder.path()));
        QCOMPARE(SourceSettings::fromNameOrTemplate(QStringLiteral("https://m/%s.gz"), {}, folder.path()).name,
            DataSources::Custom);
    }

    void hostKeys()
    {
        TestFolder folder;
        const QString a = QStringLiteral("SHA256:") + QString(43, u'a');
        const QString b = QStringLiteral("SHA256:") + QString(43, u'b');
        HostKeyStore store(folder.file(QStringLiteral("sub/keys.txt")));
        const QString host = HostKeyStore::hostId(QStringLiteral("Terras.GSI.go.jp"), 22);
        QCOMPARE(host, QStringLiteral("terras.gsi.go.jp:22"));
        QCOMPARE(store.check(host, a), HostKeyStore::Verdict::Unknown);
        store.trust(host, a);
        store.trust(QStringLiteral("127.0.0.1:2222"), b);
        QCOMPARE(store.check(host, a), HostKeyStore::Verdict::Trusted);
        QCOMPARE(store.check(host, b), HostKeyStore::Verdict::Changed);
        // Another port is another server.
        QCOMPARE(store.check(QStringLiteral("terras.gsi.go.jp:2222"), a), HostKeyStore::Verdict::Unknown);
        // A second store on the same file (kijun-cli beside the window) sees the same keys.
        QCOMPARE(HostKeyStore(store.filePath()).trusted(QStringLiteral("127.0.0.1:2222")), b);
        store.trust(host, b);
        QCOMPARE(store.check(host, b), HostKeyStore::Verdict::Trusted);

        QVERIFY(HostKeyStore::isFingerprint(a));
        QVERIFY(!HostKeyStore::isFingerprint(QStringLiteral("MD5:aa")));
        QVERIFY(!HostKeyStore::isFingerprint(a + u'='));
        // Kept per user, never in the program folder.
        QVERIFY(HostKeyStore::defaultFilePath().startsWith(
            QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)));
    }
};

QTEST_GUILESS_MAIN(TestSourceSettings)
#include "tst_sourcesettings.moc"
