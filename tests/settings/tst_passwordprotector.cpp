#include "settings/PasswordProtector.h"
#include "core/Error.h"

#include "SettingsBytes.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

class TestPasswordProtector : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void sealsForThisUserOnly();
    void slotsThatDoNotOpenAreThePassword_data();
    void slotsThatDoNotOpenAreThePassword();
    void sealedSlotsThatDoNotOpenAreNoPassword_data();
    void sealedSlotsThatDoNotOpenAreNoPassword();
    void unreadableKeyIsNotReplaced();
    void keyLivesOutsideTheProgramFolder();

private:
    // Shared by the tests, so in a full run the key that sealsForThisUserOnly creates is still
    // there when slotsThatDoNotOpenAreThePassword reads it.
    QTemporaryDir m_dir;
};

void TestPasswordProtector::initTestCase()
{
    // Moves the standard locations to Qt's test folders, so that defaultKeyFile() does not name
    // the real user's key.
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(m_dir.isValid());
}

void TestPasswordProtector::sealsForThisUserOnly()
{
    const QString mine = m_dir.filePath(u"me/kijun/password.key"_qs);
    const PasswordProtector me(mine);
    const QString password = QString::fromUtf16(u"pa\u3000ss東1");

    QCOMPARE(me.protect(QString()), QString());
    const QString slot = me.protect(password);
#ifdef Q_OS_WIN
    // The Data Protection API keeps the user's key with the profile: no key file anywhere.
    QVERIFY(!QFile::exists(mine));
    QVERIFY(QDir(m_dir.path()).isEmpty());
#else
    // The key is made on first use, readable by its owner only.
    QVERIFY(QFile::exists(mine));
    QCOMPARE(QFile::permissions(mine) & ~(QFile::ReadUser | QFile::WriteUser), QFile::ReadOwner | QFile::WriteOwner);
    QCOMPARE(QFile(mine).size(), 32);
#endif

    QVERIFY(!slot.toUtf8().contains(password.toUtf8()));
    QVERIFY(!QByteArray::fromBase64(slot.toLatin1()).contains(SettingsBytes::utf16le(password)));
    QCOMPARE(QByteArray::fromBase64Encoding(slot.toLatin1(), QByteArray::AbortOnBase64DecodingErrors).decodingStatus,
        QByteArray::Base64DecodingStatus::Ok);
    QVERIFY(me.protect(password) != slot); // a fresh nonce (salt) every time
    QCOMPARE(me.unprotect(slot), password);

#ifndef Q_OS_WIN
    // Another user's key does not open it, and its text is no password either. (On Windows
    // the other user would be another account, which a test cannot log on as.)
    const QString theirs = m_dir.filePath(u"other/kijun/password.key"_qs);
    const PasswordProtector other(theirs);
    QVERIFY(!other.reveal(slot));
    QCOMPARE(other.unprotect(slot), QString());
    QVERIFY(!QFile::exists(theirs)); // reading never makes a key
    other.protect(u"x"_qs);
    QVERIFY(!other.reveal(slot));
#endif

    // An altered slot does not open either, and is no password.
    QByteArray sealed = QByteArray::fromBase64(slot.toLatin1());
    sealed[sealed.size() - 1] = char(sealed.at(sealed.size() - 1) ^ 1);
    const QString altered = QString::fromLatin1(sealed.toBase64());
    QVERIFY(!me.reveal(altered));
    QCOMPARE(me.unprotect(altered), QString());
}

void TestPasswordProtector::slotsThatDoNotOpenAreThePassword_data()
{
    QTest::addColumn<QString>("slot");
    QTest::newRow("plain password of 8") << u"abc12345"_qs;
    QTest::newRow("plain, looks like Base64 but too short") << u"QUJDRA=="_qs;
    QTest::newRow("not Base64") << u"pa ss*!"_qs;
    QTest::newRow("Japanese") << u"東京"_qs;
    QTest::newRow("Base64 without padding") << u"QUJDRA"_qs;
    // The longest Base64 text shorter than any sealed slot.
    QTest::newRow("Base64 of 41 bytes") << QString::fromLatin1(QByteArray(41, 'k').toBase64());
}

void TestPasswordProtector::slotsThatDoNotOpenAreThePassword()
{
    QFETCH(QString, slot);
    const PasswordProtector me(m_dir.filePath(u"me/kijun/password.key"_qs));
    QCOMPARE(me.reveal(slot).value_or(u"(none)"_qs), slot);
    QCOMPARE(me.unprotect(slot), slot);
}

// Settings copied to another user or computer, or a damaged slot: nothing that could be
// sent as the password.
void TestPasswordProtector::sealedSlotsThatDoNotOpenAreNoPassword_data()
{
    QTest::addColumn<QString>("keyFile");
    QTest::addColumn<QString>("slot");
    const QString mine = m_dir.filePath(u"me/kijun/password.key"_qs);
    const QString slot = PasswordProtector(mine).protect(u"himitsu-42"_qs);
    QCOMPARE(PasswordProtector(mine).unprotect(slot), u"himitsu-42"_qs);
    QByteArray sealed = QByteArray::fromBase64(slot.toLatin1());
    sealed[sealed.size() - 1] = char(sealed.at(sealed.size() - 1) ^ 1);

#ifndef Q_OS_WIN // there the seal is the user's, not a key file's
    QTest::newRow("key file missing") << m_dir.filePath(u"nobody/kijun/password.key"_qs) << slot;
#endif
    QTest::newRow("altered slot") << mine << QString::fromLatin1(sealed.toBase64());
    QTest::newRow("shortest sealed length, nothing sealed")
        << mine << QString::fromLatin1(QByteArray(42, 'k').toBase64());
    QTest::newRow("long Base64 of nothing sealed") << mine << QString::fromLatin1(QByteArray(64, 'k').toBase64());
}

void TestPasswordProtector::sealedSlotsThatDoNotOpenAreNoPassword()
{
    QFETCH(QString, keyFile);
    QFETCH(QString, slot);
    const PasswordProtector protector(keyFile);
    QVERIFY(!protector.reveal(slot));
    QCOMPARE(protector.unprotect(slot), QString());
}

void TestPasswordProtector::unreadableKeyIsNotReplaced()
{
#ifdef Q_OS_WIN
    QSKIP("Windows seals with the Data Protection API, which has no key file of ours");
#endif
    const QString key = m_dir.filePath(u"damaged/password.key"_qs);
    QVERIFY(QDir().mkpath(m_dir.filePath(u"damaged"_qs)));
    {
        QFile f(key);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("short");
    }
    const PasswordProtector me(key);
    QVERIFY_THROWS_EXCEPTION(Error, me.protect(u"secret"_qs));
    QCOMPARE(QFile(key).size(), 5);
}

void TestPasswordProtector::keyLivesOutsideTheProgramFolder()
{
    const QString key = PasswordProtector::defaultKeyFile();
#ifdef Q_OS_WIN
    // The Data Protection API keeps the key with the user's profile, never a file of ours.
    QCOMPARE(key, QString());
    return;
#endif
    QVERIFY(key.startsWith(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)));
    QVERIFY(key.endsWith(u"/kijun/password.key"_qs));
}

QTEST_GUILESS_MAIN(TestPasswordProtector)
#include "tst_passwordprotector.moc"
