#pragma once

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

// Runs the gsi-sim executable (the loopback stand-in for the GNSS data server, the
// station-list page and the survey-results service) for the length of one test.
// The process listens on a free port and logs every request to a private file.
class GsiSimProcess
{
public:
    // Starts gsi-sim with extra arguments (e.g. {"--missing", "*n.gz"}) and waits up to
    // ten seconds for it to listen.
    explicit GsiSimProcess(const QStringList &arguments = {});
    ~GsiSimProcess();

    GsiSimProcess(const GsiSimProcess &) = delete;
    GsiSimProcess &operator=(const GsiSimProcess &) = delete;

    // Whether the process started and reported its port; errorString() says why not.
    bool isReady() const { return m_port != 0; }
    QString errorString() const { return m_error; }

    // "http://127.0.0.1:PORT": the base address of every simulated service.
    QUrl baseUrl() const;
    quint16 port() const { return m_port; }

    // Base address joined with an absolute path such as "/index.html".
    QUrl url(const QString &path) const;

    // Request log so far, one line per request: "METHOD TARGET STATUS BYTES [NOTE]",
    // e.g. "GET /data/GPS_products/2010/238/00012380.10o.gz 200 774108".
    QStringList requests() const;

    // Targets of the logged requests with this method ("GET", "HEAD", ...), in order.
    QStringList requestedTargets(const QString &method) const;

    // Forgets the requests logged so far.
    void clearRequests();

    // Path of the executable the tests run.
    static QString executablePath();

private:
    QString logPath() const;

    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
    QString m_error;
};
