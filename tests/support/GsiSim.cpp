/*
 * Starts a child process on a port it picks itself, learns that port from a line on its standard
 * output, and later reads the requests back from the log file the child was told to write. The
 * constructor does all the waiting, so a caller checks once for a port or an error and then builds
 * its addresses. The log file is the only record of requests: it is opened anew for each reading
 * and emptied to forget them.
 */
#include "GsiSim.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QRegularExpression>

#ifndef GSI_SIM_PATH
#error "GSI_SIM_PATH must name the gsi-sim executable"
#endif

namespace {

constexpr int kStartTimeoutMs = 10000;

} // namespace

GsiSimProcess::GsiSimProcess(const QStringList &arguments)
{
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("cannot create a temporary folder for the request log");
        return;
    }
    // Errors go straight to the test's own error output, which leaves only standard output to
    // search for the port line.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(executablePath(),
        QStringList { QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--log"), logPath() } + arguments);
    if (!m_process.waitForStarted(kStartTimeoutMs)) {
        m_error = QStringLiteral("cannot start %1: %2").arg(executablePath(), m_process.errorString());
        return;
    }

    static const QRegularExpression listening(
        QStringLiteral("^gsi-sim listening on http://127\\.0\\.0\\.1:(\\d+)\\s*$"));
    const QDeadlineTimer deadline(kStartTimeoutMs);
    while (!deadline.hasExpired()) {
        // Complete lines are used up before the state is checked, so a port line printed just
        // before an exit still counts.
        while (m_process.canReadLine()) {
            const QString line = QString::fromLocal8Bit(m_process.readLine());
            const QRegularExpressionMatch match = listening.match(line);
            if (match.hasMatch()) {
                m_port = quint16(match.captured(1).toUInt());
                return;
            }
        }
        if (m_process.state() != QProcess::Running) {
            m_error = QStringLiteral("gsi-sim exited (code %1) before listening").arg(m_process.exitCode());
            return;
        }
        // At least 1 ms, as the deadline may pass between the loop's test and this call.
        m_process.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
    }
    m_error = QStringLiteral("gsi-sim did not report its port within %1 ms").arg(kStartTimeoutMs);
}

GsiSimProcess::~GsiSimProcess()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(3000);
    }
}

QUrl GsiSimProcess::baseUrl() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_port)); }

QUrl GsiSimProcess::url(const QString &path) const { return QUrl(baseUrl().toString() + path); }

QStringList GsiSimProcess::requests() const
{
    QFile file(logPath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

QStringList GsiSimProcess::requestedTargets(const QString &method) const
{
    QStringList targets;
    const QStringList lines = requests();
    for (const QString &line : lines) {
        // "GET /a 200 5" gives the method at 0 and the target at 1.
        const QStringList fields = line.split(u' ');
        if (fields.size() >= 2 && fields.at(0) == method)
            targets.append(fields.at(1));
    }
    return targets;
}

void GsiSimProcess::clearRequests()
{
    QFile file(logPath());
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.close();
}

QString GsiSimProcess::executablePath() { return QStringLiteral(GSI_SIM_PATH); }

QString GsiSimProcess::logPath() const { return m_dir.filePath(QStringLiteral("requests.log")); }
