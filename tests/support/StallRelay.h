#pragma once

#include <QList>
#include <QtGlobal>

#include <memory>
#include <mutex>

class QThread;
class StallRelayWorker;

// A loopback relay in front of a test's server (sshd, as a rule) that can go silent at a
// chosen point: the connection stays open, nothing more goes either way, as with a server
// that hangs or a line that stops carrying. The relay runs on a thread of its own, so a
// test may block on a process meanwhile.
//
// Where a connection goes silent is set by a rule for the connections accepted after it:
// after so many bytes from the server, after the server's greeting line, or when the client
// sends its n-th SSH packet after the key exchange (that packet is held back). The packets
// of SSH's client are told apart by their length fields, which the AES-GCM ciphers leave
// unencrypted; a test that counts packets leaves the cipher to the client, which offers
// AES-GCM first. Without a rule the relay only forwards.
class StallRelay
{
public:
    struct Rule
    {
        // The connections it holds for, counted from the rule on: count of them from the
        // from-th (1: the first); count 0: every one from there.
        int from = 1;
        int count = 1;
        qint64 afterServerBytes = -1; // silent once this many bytes went to the client (-1: not by count)
        bool afterGreeting = false; // silent once the server's first line went to the client
        int atClientPacket = 0; // silent when the client's n-th packet after its NEWKEYS comes (0: not so)
        // With atClientPacket: silent at the first packet from the n-th on whose length field
        // is this (0: the n-th itself).
        quint32 ofLength = 0;
    };

    // Listens on a free loopback port and forwards each connection to 127.0.0.1:targetPort.
    explicit StallRelay(quint16 targetPort);
    ~StallRelay();
    StallRelay(const StallRelay &) = delete;
    StallRelay &operator=(const StallRelay &) = delete;

    quint16 port() const { return m_port; }
    bool isReady() const { return m_port != 0; }

    // The rule for connections accepted from now on; the count of rule.connection starts anew.
    void setRule(const Rule &rule);
    // Forwarding only, from now on (connections gone silent stay so until they close).
    void clearRule() { setRule(Rule { 1, 0, -1, false, 0 }); }
    // Down: every connection through the relay broken off and its port closed, so that a
    // connection is refused as by a server that is not running; up (false): the port
    // listens again. False when the port cannot be taken again.
    bool setDown(bool down);
    // Connections accepted so far, and those gone silent.
    int accepted() const;
    int stalled() const;
    // Bytes each connection so far carried to the client, in the order accepted.
    QList<qint64> serverBytes() const;
    // With recording on, the connections accepted from then on note the length fields of
    // the client's packets after its NEWKEYS: how a test finds the n-th packet of a kind
    // (a file's CLOSE is shorter than its READs, a WINDOW_ADJUST the shortest of all).
    void setRecording(bool on);
    // Those lengths, per connection in the order accepted (empty for one not recorded).
    QList<QList<quint32>> clientPackets() const;

private:
    friend class StallRelayWorker;
    struct State
    {
        mutable std::mutex mutex;
        Rule rule { 1, 0, -1, false, 0 };
        int sinceRule = 0; // connections accepted since setRule()
        int accepted = 0;
        int stalled = 0;
        QList<qint64> serverBytes;
        bool recording = false;
        QList<QList<quint32>> clientPackets;
    };

    std::shared_ptr<State> m_state = std::make_shared<State>();
    QThread *m_thread = nullptr;
    StallRelayWorker *m_worker = nullptr;
    quint16 m_port = 0;
};
