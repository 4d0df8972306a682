#pragma once

#include <QByteArray>
#include <QList>
#include <QTcpServer>
#include <QUrl>

#include <functional>

class QTcpSocket;

// The tests' HTTP server on loopback, for answers the simulator does not give: each request
// (read up to the end of its head) gets the answer the test's function chooses, canned or
// misbehaving on purpose, and the connection then ends as that answer says.
class FakeHttpServer : public QTcpServer
{
public:
    struct Answer
    {
        enum class Then {
            Close, // close the connection normally
            Reset, // close with a TCP reset
            Hold, // keep the connection open, silent
            Endless, // keep sending `endless` for as long as the client reads
            KeepAlive, // wait for the next request on the same connection
        };
        QByteArray bytes; // sent first, as they stand
        Then then = Then::Close;
        QByteArray endless; // Then::Endless: repeated without end
    };
    using Script = std::function<Answer(const QByteArray &requestHead)>;

    explicit FakeHttpServer(Script script);
    ~FakeHttpServer() override;

    QUrl url() const;
    // Request heads received so far, in order ("GET /path HTTP/1.1\r\n...").
    const QList<QByteArray> &requests() const { return m_requests; }
    // Request lines only ("GET /path").
    QList<QByteArray> requestLines() const;
    qint64 endlessBytesSent() const { return m_endlessSent; }
    // Connections accepted so far.
    int connectionCount() const { return m_connections; }
    // Closes every connection (held, endless or idle) from the server's side.
    void dropConnections();

    // A whole HTTP/1.1 answer with Content-Length.
    static QByteArray response(
        int status, const QByteArray &body, const QByteArray &extraHeaders = {}, bool keepAlive = false);
    static QByteArray redirect(const QByteArray &location);

private:
    void serve(QTcpSocket *socket);
    void answer(QTcpSocket *socket, const QByteArray &head);
    void pumpEndless(QTcpSocket *socket, const QByteArray &chunk);

    Script m_script;
    QList<QByteArray> m_requests;
    qint64 m_endlessSent = 0;
    int m_connections = 0;
};
