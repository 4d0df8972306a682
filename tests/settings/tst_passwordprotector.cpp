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
    void unreadableKeyIsNotReplaced();
    void keyLivesOutsideTheProgramFolder();

private:
    QTemporaryDir m_dir;
};

void TestPasswordProtector::initTestCase()
{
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
    // Another user's key does not open it: the slot then counts as a plain password. (On
    // Windows the other user would be another account, which a test cannot log on as.)
    const QString theirs = m_dir.filePath(u"other/kijun/password.key"_qs);
    const PasswordProtector other(theirs);
    QCOMPARE(other.unprotect(slot), slot);
    QVERIFY(!QFile::exists(theirs)); // reading never makes a key
    other.protect(u"x"_qs);
    QCOMPARE(other.unprotect(slot), slot);
#endif

    // An altered slot does not open either.
    QByteArray sealed = QByteArray::fromBase64(slot.toLatin1());
    sealed[sealed.size() - 1] = char(sealed.at(sealed.size() - 1) ^ 1);
    const QString altered = QString::fromLatin1(sealed.toBase64());
    QCOMPARE(me.unprotect(altered), altered);
}

void TestPasswordProtector::slotsThatDoNotOpenAreThePassword_data()
{
    QTest::addColumn<QString>("slot");
    QTest::newRow("plain password of 8") << u"abc12345"_qs;
    QTest::newRow("plain, looks like Base64 but too short") << u"QUJDRA=="_qs;
    QTest::newRow("not Base64") << u"pa ss*!"_qs;
    QTest::newRow("Japanese") << u"東京"_qs;
    QTest::newRow("Base64 without padding") << u"QUJDRA"_qs;
    QTest::newRow("long Base64 of nothing sealed") << QString::fromLatin1(QByteArray(64, 'k').toBase64());
}

void TestPasswordProtector::slotsThatDoNotOpenAreThePassword()
{
    QFETCH(QString, slot);
    const PasswordProtector me(m_dir.filePath(u"me/kijun/password.key"_qs));
    QCOMPARE(me.unprotect(slot), slot);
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
