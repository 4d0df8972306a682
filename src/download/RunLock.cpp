#include "download/RunLock.h"

#include "core/RunFiles.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QSysInfo>

namespace {

// This machine as QLockFile names it in a lock: on Windows by its NetBIOS name, which the
// DNS name QSysInfo gives need not equal even in letter case.
QString lockHostName()
{
#ifdef Q_OS_WIN
    return qEnvironmentVariable("COMPUTERNAME");
#else
    return QSysInfo::machineHostName();
#endif
}

} // namespace

RunLock::RunLock(QString saveFolder)
    : m_saveFolder(std::move(saveFolder))
{
}

RunLock::~RunLock() { release(); }

QString RunLock::lockFilePath() const { return QDir(m_saveFolder).filePath(RunFiles::lockFileName()); }

bool RunLock::isHeld() const { return m_lock && m_lock->isLocked(); }

bool RunLock::tryTake()
{
    if (isHeld())
        return true;
    m_message.clear();
    const QString folder = QDir::toNativeSeparators(m_saveFolder);
    const QString cannotMake = QStringLiteral("保存フォルダー %1 に取得の目印のファイル (%2) を作れません。"
                                              "フォルダーに書き込めるか確認してください。")
                                   .arg(folder, RunFiles::lockFileName());
    // Not left to QLockFile, which on Windows warns of a missing folder in English on stderr.
    if (!QFileInfo(m_saveFolder).isDir()) {
        m_message = cannotMake;
        return false;
    }
    m_lock = std::make_unique<QLockFile>(lockFilePath());
    // Only a dead holder makes a lock stale, never its age: a night's run may take hours.
    m_lock->setStaleLockTime(0);
    if (m_lock->tryLock(0))
        return true;

    if (m_lock->error() == QLockFile::LockFailedError) {
        qint64 pid = 0;
        QString host;
        QString program;
        if (m_lock->getLockInfo(&pid, &host, &program)) {
            const QDateTime started = QFileInfo(lockFilePath()).lastModified();
            m_message
                = QStringLiteral("保存フォルダー %1 には別の取得が実行中です（%2、プロセス番号 %3、コンピューター %4、"
                                 "%5 開始）。その取得が終わってから、もう一度実行してください。")
                      .arg(folder, program.isEmpty() ? QStringLiteral("Kijun") : program)
                      .arg(pid)
                      .arg(host.isEmpty() ? QStringLiteral("不明") : host,
                          started.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
            if (!host.isEmpty() && host != lockHostName()) {
                m_message += QStringLiteral(
                    "別のコンピューターの取得がもう動いていないことが確かなら、%1 を削除してください。")
                                 .arg(QDir::toNativeSeparators(lockFilePath()));
            }
        } else {
            m_message = QStringLiteral(
                "保存フォルダー %1 には別の取得が実行中です。その取得が終わってから、もう一度実行してください。")
                            .arg(folder);
        }
    } else {
        m_message = cannotMake;
    }
    m_lock.reset();
    return false;
}

void RunLock::release()
{
    if (m_lock)
        m_lock->unlock();
    m_lock.reset();
}
