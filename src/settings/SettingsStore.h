#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

class StringGrid;

// The values of the settings file besides the selection grid's rows.
struct StoredSettings
{
    QString userId;
    QString password; // in clear; sealed only inside the file
    QString saveFolder;
    QString filter1;
    QString filter2;
};

// Loads and saves the settings file (SORAFUNE.dat) with the rules that keep the user's data:
// a file that exists but cannot be read is never replaced by this run's empty settings, a
// password that cannot be sealed is never written in clear, and a save either replaces the
// whole file or leaves the old one as it was.
class SettingsStore
{
public:
    explicit SettingsStore(const QString &path);

    const QString &path() const { return m_path; }

    // Restores the selection grid's rows and size and returns the stored values; nothing
    // when there is no file. Throws Error when the file exists but cannot be read: the
    // grid is then untouched and save() keeps that file. A damaged file (empty, cut short,
    // not a settings file) is kept aside as "<name>.damaged-…" and nothing is taken from
    // it: the grid is untouched, nothing is returned, and damageNotice() says so; when it
    // cannot be kept aside, save() leaves it as it is.
    std::optional<StoredSettings> load(StringGrid &selection, const QDateTime &when = QDateTime::currentDateTime());

    // What the last load() found damaged and where it kept the file, for the user; empty
    // when the file was sound or not there.
    const QString &damageNotice() const { return m_damageNotice; }

    // Writes the selection grid's rows in use and the values. Throws Error, leaving the
    // old file as it was, when the password cannot be sealed or the file cannot be written.
    // Does nothing while a file that load() could not read is kept.
    void save(const StringGrid &selection, const StoredSettings &values);

    bool keepsUnreadFile() const { return m_keepUnread; }

    // Replaces the file at path by bytes in one step; throws Error with the reason.
    static void writeAtomically(const QString &path, const QByteArray &bytes);

private:
    QString m_path;
    bool m_keepUnread = false;
    QString m_damageNotice;
};
