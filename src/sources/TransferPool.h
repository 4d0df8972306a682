#pragma once

#include "network/TransferSession.h"

#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <vector>

// The connections of a run from a data source and what goes over them. Each connection is
// a TransferSession of its own, which keeps its connection (and SSH login) to the host for file
// after file. Until one transfer has got past the host key and the login, only one runs:
// a question or a refused password comes once, not once per connection. A connection the
// server refuses after others got in is retired, and its file goes back to be sent over
// the connections that work.
class TransferPool : public QObject
{
    Q_OBJECT

public:
    // One file of the run on a connection: its group and file in the plan, its address and
    // where it is stored.
    struct Work
    {
        int group = -1; // -1: the connection is free
        int file = -1;
        QString address;
        QString storedFile;
    };

    explicit TransferPool(QObject *parent = nullptr);
    ~TransferPool() override;

    // Fresh connections for a run, each checking host keys with check.
    void open(int connections, const TransferSession::HostKeyCheck &check);
    // Hands a logged-in SSH connection (a listing's) to the first connection, whose first
    // SFTP transfer to that server and account then needs no login of its own.
    void adoptSshLogin(std::unique_ptr<SshConnection> connection, const SshConnection::Endpoint &endpoint,
        const std::optional<ProxyServer> &proxy);
    // Ends every transfer at once (what was being written is removed); no finished() follows.
    void abortAll();

    // Whether one more transfer may start now.
    bool hasRoom() const;
    // Starts work on connection, or on a free connection when connection is -1.
    void start(const Work &work, const TransferRequest &request, int connection = -1);
    // The work a connection carries (group -1 when free).
    const Work &work(int connection) const { return m_connections.at(size_t(connection)).work; }
    // The connection's file has ended: it is free for the next one.
    void release(int connection) { m_connections.at(size_t(connection)).work = {}; }
    int activeCount() const;

    // A transfer got past the host key and the login: the other connections may open.
    void setVerified() { m_verified = true; }
    bool verified() const { return m_verified; }
    // While held (a question about the host key is open) no new transfer starts.
    void hold(bool held) { m_held = held; }

    // Retires a connection the server refused; its file waits to be sent again. Returns the
    // connections that still work, or 0 when this was the last one (then nothing changes).
    int retire(int connection);
    // Takes the retired connections back (the server that refused them was gone for all).
    void restoreRetired();
    // The next file that waits to be sent again, if any.
    bool takeWaiting(Work *work);
    bool hasWaiting() const { return !m_waiting.isEmpty(); }

Q_SIGNALS:
    // A connection's transfer has ended.
    void finished(int connection, const TransferResult &result);

private:
    struct Connection
    {
        std::unique_ptr<TransferSession> session;
        Work work;
        bool retired = false;
    };

    int workingCount() const;

    std::vector<Connection> m_connections;
    QList<Work> m_waiting;
    bool m_verified = false;
    bool m_held = false;
};
