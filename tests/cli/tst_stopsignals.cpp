#include "cli/StopSignals.h"

#include <QSignalSpy>
#include <QTest>

#include <csignal>

// kijun-cli's stop signals: what the handler wrote reaches the program whether or not an
// event loop was running when it came, and one that comes after them does not kill it.
class TestStopSignals : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void signalTakenUp_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::addColumn<bool>("eventLoop");
        QTest::newRow("SIGINT, event loop") << int(SIGINT) << true;
        QTest::newRow("SIGTERM, event loop") << int(SIGTERM) << true;
        // The run's last step keeps the event loop busy; the signal must not be lost there.
        QTest::newRow("SIGTERM, no event loop") << int(SIGTERM) << false;
        QTest::newRow("SIGHUP, no event loop") << int(SIGHUP) << false;
    }

    void signalTakenUp()
    {
        QFETCH(int, signalNumber);
        QFETCH(bool, eventLoop);
        StopSignals stops;
        QSignalSpy requested(&stops, &StopSignals::stopRequested);
        QCOMPARE(::raise(signalNumber), 0);
        if (eventLoop)
            QVERIFY(requested.wait(5000));
        else
            stops.takePending();
        QCOMPARE(requested.count(), 1);
        QCOMPARE(requested.at(0).at(0).toInt(), signalNumber);
        QCOMPARE(stops.exitCode(), 128 + signalNumber);
        // Taken once: nothing is left to take up.
        stops.takePending();
        QCOMPARE(requested.count(), 1);
    }

    // A signal that comes once the stop signals are gone (the run over, the program on its
    // way out) leaves the program to end as the run did: killed then, it would lose the end
    // of its log. The one after it has the default action again.
    void lateSignalLetGo_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGHUP") << int(SIGHUP);
    }

    void lateSignalLetGo()
    {
        QFETCH(int, signalNumber);
        {
            StopSignals stops;
        }
        QCOMPARE(::raise(signalNumber), 0); // the test ends here if it kills
        struct sigaction now = {};
        QCOMPARE(::sigaction(signalNumber, nullptr, &now), 0);
        QVERIFY(now.sa_handler == SIG_DFL);
    }

    void nothingPending()
    {
        StopSignals stops;
        QSignalSpy requested(&stops, &StopSignals::stopRequested);
        stops.takePending();
        QCOMPARE(requested.count(), 0);
        QCOMPARE(stops.exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(TestStopSignals)
#include "tst_stopsignals.moc"
