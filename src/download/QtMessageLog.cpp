#include "download/QtMessageLog.h"

#include "download/RunLogFile.h"

#include <QMutex>
#include <QtGlobal>

namespace {

QtMessageHandler qtsOwn = nullptr;

QMutex folderMutex;
QString folderInUse; // guarded by folderMutex; empty: RunLogFile::defaultFolder()

QString logFolder()
{
    const QMutexLocker lock(&folderMutex);
    return folderInUse.isEmpty() ? RunLogFile::defaultFolder() : folderInUse;
}

QString kindOf(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return QStringLiteral("debug");
    case QtInfoMsg:
        return QStringLiteral("info");
    case QtWarningMsg:
        return QStringLiteral("warning");
    case QtCriticalMsg:
        return QStringLiteral("critical");
    case QtFatalMsg:
        return QStringLiteral("fatal");
    }
    return {};
}

void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // A message that writing the log raises itself is dropped, not written in a circle.
    static thread_local bool writing = false;
    if (!writing) {
        writing = true;
        RunLogFile(logFolder()).write(QStringLiteral("Qt: %1: %2").arg(kindOf(type), message));
        writing = false;
    }
    if (type == QtFatalMsg && qtsOwn)
        qtsOwn(type, context, message);
}

} // namespace

namespace QtMessageLog {

void install() { qtsOwn = qInstallMessageHandler(&handle); }

void setFolder(const QString &folder)
{
    const QMutexLocker lock(&folderMutex);
    folderInUse = folder;
}

} // namespace QtMessageLog
