#include "download/QtMessageLog.h"

#include "download/RunLogFile.h"

#include <QtGlobal>

namespace {

QtMessageHandler qtsOwn = nullptr;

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
        RunLogFile(RunLogFile::defaultFolder()).write(QStringLiteral("Qt: %1: %2").arg(kindOf(type), message));
        writing = false;
    }
    if (type == QtFatalMsg && qtsOwn)
        qtsOwn(type, context, message);
}

} // namespace

namespace QtMessageLog {

void install() { qtsOwn = qInstallMessageHandler(&handle); }

} // namespace QtMessageLog
