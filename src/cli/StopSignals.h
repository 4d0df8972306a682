#pragma once

#include <QObject>

// The signals that stop kijun-cli as 中止 stops a run in the window: SIGINT (Ctrl+C),
// SIGTERM (cron's and systemd's time-outs) and SIGHUP (the terminal gone); on Windows
// Ctrl+C, Ctrl+Break and closing the console. The first one asks for the stop through
// stopRequested() in the event loop; a second one while the stop is under way ends the
// program at once.
//
// On POSIX the handler only writes the signal's number to a pipe, which a socket notifier
// reads in the event loop; each handler is reset by its first delivery, and the first stop
// request resets the others, so that the second signal meets the default action whatever
// the event loop is doing.
class StopSignals : public QObject
{
    Q_OBJECT

public:
    explicit StopSignals(QObject *parent = nullptr);
    ~StopSignals() override;

    // The signal that asked for the stop (0: none yet).
    int signalNumber() const { return m_signal; }
    // What the program exits with after such a stop: 128 + the signal's number (130 for
    // SIGINT, 143 for SIGTERM); 130 on Windows.
    int exitCode() const;
    // Tells a console being closed on Windows that the stop is done and the program may go;
    // nothing elsewhere.
    void stopDone();
    // Takes up a signal that came while no event loop ran (the run's last step, say), as
    // the event loop would have: stopRequested() follows at once. Nothing when none came.
    void takePending();

Q_SIGNALS:
    void stopRequested(int signalNumber);

private:
    void handle(int signalNumber);
    void install();
    void uninstall();

    int m_signal = 0;
    class QSocketNotifier *m_notifier = nullptr;
};
