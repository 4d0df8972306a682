#pragma once

#include <QDateTime>
#include <QFile>
#include <QString>
#include <QStringList>

#include <functional>

// The run log on disk: every run, from the window or from kijun-cli, appends its log lines
// with date and time to one file per day in the user's log folder, so that a night's run
// left to itself can be read the next morning. Files older than KeepDays are removed.
// Writing the log never stops a run: a failure shows in error() and the run goes on.
class RunLogFile
{
public:
    static constexpr int KeepDays = 60;

    // %LOCALAPPDATA%\kijun\logs on Windows; $XDG_STATE_HOME/kijun/logs elsewhere, which is
    // ~/.local/state/kijun/logs unless XDG_STATE_HOME names another absolute folder.
    static QString defaultFolder();
    // The file of a day in folder: kijun-YYYY-MM-DD.log.
    static QString fileFor(const QString &folder, const QDate &day);

    explicit RunLogFile(QString folder = defaultFolder());

    // Local time for the lines and the day of the file (tests set another).
    void setClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }
    // Texts that never reach the file (the account's password): each is written as ****.
    // The password part of an address with user and password is masked as well.
    void setSecrets(const QStringList &secrets);

    // Appends text, one line per line of it, each after the date and time and the process
    // number (two runs may write the same day's file at once). False when it could not be
    // written; error() says why.
    bool write(const QString &text);

    QString folder() const { return m_folder; }
    // Today's file (by the clock).
    QString currentFile() const;
    QString error() const { return m_error; }

    // Removes the log files of days before the last KeepDays (today included); only files
    // named as this class names them. Done at the first write of each day.
    void prune();

private:
    bool open(const QDate &day);
    QString masked(QString line) const;

    QString m_folder;
    std::function<QDateTime()> m_clock;
    QStringList m_secrets;
    QFile m_file;
    QDate m_day;
    QString m_error;
};
