#include "download/RunLogFile.h"

#include "core/ShownText.h"
#include "core/TextLines.h"
#include "download/AppendFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QRegularExpression>

#include <algorithm>

namespace {

const QString NamePrefix = QStringLiteral("kijun-");
const QString NameSuffix = QStringLiteral(".log");
const QString DayFormat = QStringLiteral("yyyy-MM-dd");

// LF on every platform: the file is the same bytes wherever it was written, and every
// editor a surveyor opens it with (Notepad too, since Windows 10 1809) reads it so.
constexpr char LineEnd[] = "\n";

} // namespace

QString RunLogFile::defaultFolder()
{
#ifdef Q_OS_WIN
    QString base = qEnvironmentVariable("LOCALAPPDATA");
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/AppData/Local");
    return QDir::cleanPath(QDir::fromNativeSeparators(base) + QStringLiteral("/kijun/logs"));
#else
    QString base = qEnvironmentVariable("XDG_STATE_HOME");
    // XDG_STATE_HOME counts only as an absolute path; a relative one is ignored.
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.local/state");
    return QDir::cleanPath(base + QStringLiteral("/kijun/logs"));
#endif
}

QString RunLogFile::fileFor(const QString &folder, const QDate &day)
{
    return QDir(folder).filePath(NamePrefix + day.toString(DayFormat) + NameSuffix);
}

RunLogFile::RunLogFile(QString folder)
    : m_folder(std::move(folder))
    , m_clock([] { return QDateTime::currentDateTime(); })
{
}

void RunLogFile::setSecrets(const QStringList &secrets)
{
    m_secrets.clear();
    for (const QString &secret : secrets) {
        if (!secret.isEmpty())
            m_secrets << secret;
    }
    // The longest first, so that a secret holding another is masked whole.
    std::sort(
        m_secrets.begin(), m_secrets.end(), [](const QString &a, const QString &b) { return a.size() > b.size(); });
}

QString RunLogFile::currentFile() const { return fileFor(m_folder, m_clock().date()); }

QString RunLogFile::masked(QString line) const
{
    for (const QString &secret : m_secrets)
        line.replace(secret, QStringLiteral("****"));
    // scheme://user:password@host
    static const QRegularExpression userInfo(QStringLiteral("(://[^/\\s:@]*):[^/\\s@]*@"));
    line.replace(userInfo, QStringLiteral("\\1:****@"));
    return line;
}

bool RunLogFile::open(const QDate &day)
{
    if (m_file.isOpen() && m_day == day)
        return true;
    m_file.close();
    m_day = day;
    if (!QDir().mkpath(m_folder)) {
        m_error = QStringLiteral("ログのフォルダー %1 を作れません。").arg(QDir::toNativeSeparators(m_folder));
        return false;
    }
    prune();
    QString why;
    if (!openForAppend(m_file, fileFor(m_folder, day), &why)) {
        m_error = QStringLiteral("ログファイル %1 を開けません: %2")
                      .arg(QDir::toNativeSeparators(fileFor(m_folder, day)), why);
        return false;
    }
    return true;
}

bool RunLogFile::write(const QString &text)
{
    const QDateTime now = m_clock();
    if (!open(now.date()))
        return false;
    const QString stamp = now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
        + QStringLiteral(" [%1] ").arg(QCoreApplication::applicationPid());
    QByteArray bytes;
    // Only the message's own line feeds start lines: a CR or an escape sequence that came
    // with outside text is written as its escape, never as itself.
    const QString shown = ShownText::line(text);
    for (const QStringView line : TextLines::split(shown))
        bytes += (stamp + masked(line.toString())).toUtf8() + LineEnd;
    // One write per call: lines of two processes appending at once stay whole.
    if (m_file.write(bytes) != bytes.size() || !m_file.flush()) {
        m_error = QStringLiteral("ログファイル %1 に書けません: %2")
                      .arg(QDir::toNativeSeparators(fileFor(m_folder, m_day)), m_file.errorString());
        m_file.close();
        return false;
    }
    return true;
}

void RunLogFile::prune()
{
    static const QRegularExpression name(QStringLiteral("^kijun-(\\d{4}-\\d{2}-\\d{2})\\.log$"));
    const QDate oldestKept = m_clock().date().addDays(-(KeepDays - 1));
    const QStringList files = QDir(m_folder).entryList({ NamePrefix + u'*' + NameSuffix }, QDir::Files);
    for (const QString &file : files) {
        const QRegularExpressionMatch m = name.match(file);
        if (!m.hasMatch())
            continue;
        const QDate day = QDate::fromString(m.captured(1), DayFormat);
        if (day.isValid() && day < oldestKept)
            QFile::remove(QDir(m_folder).filePath(file));
    }
}
