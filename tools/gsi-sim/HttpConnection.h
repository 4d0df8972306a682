#pragma once

#include "HttpTypes.h"

#include <QByteArray>
#include <QObject>
#include <QTimer>

class QTcpSocket;

namespace GsiSim {

class GsiSimServer;

// One client connection: reads requests one after the other, asks the server for the
// answer and writes it out as the socket drains, or the way its Delivery says.
class HttpConnection : public QObject
{
    Q_OBJECT

public:
    HttpConnection(QTcpSocket *socket, GsiSimServer *server);

private:
    enum class State { Reading, Writing, Holding, Closed };

    void readIncoming();
    void processBuffered();
    bool takeRequest(HttpRequest *request, int *errorStatus);
    void respond(const HttpRequest &request, HttpResponse response);
    void startEndless(const HttpResponse &response, bool headersOnly);
    void pump();
    void paceTick();
    void endlessTick();
    qint64 writeSome(qint64 maxBytes);
    void responseDone();
    void resetConnection();
    void onDisconnected();

    QTcpSocket *m_socket;
    GsiSimServer *m_server;
    State m_state = State::Reading;
    QByteArray m_in;

    QByteArray m_head;
    QByteArray m_body;
    qint64 m_total = 0; // head + the part of the body to send
    qint64 m_written = 0;
    Delivery m_delivery;
    bool m_keepAlive = true;
    QTimer m_timer;
    quint64 m_endlessCount = 0;
    bool m_endlessHeaders = false;
};

} // namespace GsiSim
