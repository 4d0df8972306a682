#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Keeps the survey-results service's password out of the settings file in clear. The
// stored slot is the Base64 text (standard alphabet, padded) of the password's UTF-16LE
// bytes sealed for the current user: by the Windows Data Protection API on Windows, and
// elsewhere by authenticated encryption under a random key kept in the user's own
// configuration folder (readable by that user only).
class PasswordProtector
{
public:
    // keyFile is where the per-user key lives on platforms without a system facility;
    // tests hand in their own. On Windows it is not used.
    explicit PasswordProtector(QString keyFile = defaultKeyFile());

    // The standard per-user key location (empty on Windows).
    static QString defaultKeyFile();

    // The slot text for a password: empty for an empty password. Throws Error when the
    // password cannot be sealed (it is then never written in clear).
    QString protect(const QString &password) const;

    // The password held in a slot. A slot that is not Base64, or is too short to be sealed,
    // is the password itself, as older files stored it. Nothing for a sealed slot that does
    // not open here: the key is missing or another user's (settings copied to another user
    // or computer), or the slot was altered. Its text is never the password.
    std::optional<QString> reveal(const QString &slot) const;

    // reveal(), with an empty password for a slot that does not open here.
    QString unprotect(const QString &slot) const { return reveal(slot).value_or(QString()); }

private:
    // Per platform: seal throws Error on failure; open gives nothing when the bytes were
    // not sealed for this user or were altered.
    QByteArray seal(const QByteArray &plain) const;
    std::optional<QByteArray> open(const QByteArray &sealed) const;

    QString m_keyFile;
};
