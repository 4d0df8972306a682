/*
 * Carries a stop from the signal handler, where hardly anything may be called, into ordinary
 * event-loop code. install() makes the pipe before it sets a handler, takePending() empties it
 * whether the notifier or a caller asks, and handle() tells the first signal from a later one. The
 * pipe is global because a handler is given no object, so one StopSignals at a time can be in
 * place.
 */
#include "cli/StopSignals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

int g_pipe[2] = { -1, -1 };
constexpr int Signals[] = { SIGINT, SIGTERM, SIGHUP };

extern "C" void onSignal(int signalNumber)
{
    // write() may change errno, which the interrupted code could be about to test.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1);
    errno = saved;
}

void setDefault(int signalNumber)
{
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(signalNumber, &action, nullptr);
}

} // namespace

StopSignals::StopSignals(QObject *parent)
    : QObject(parent)
{
    install();
}

StopSignals::~StopSignals() { uninstall(); }

int StopSignals::exitCode() const { return m_signal > 0 ? 128 + m_signal : 0; }

void StopSignals::stopDone() { }

void StopSignals::install()
{
    if (::pipe(g_pipe) != 0)
        return;
    // Both ends are non-blocking: the handler must not hang on a full pipe, and the loop in
    // takePending() has to end once the pipe is empty.
    for (int fd : g_pipe) {
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &StopSignals::takePending);
    for (int signalNumber : Signals) {
        struct sigaction action = {};
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        // The second delivery of the same signal gets the default action: the end, at once.
        action.sa_flags = SA_RESETHAND | SA_RESTART;
        ::sigaction(signalNumber, &action, nullptr);
    }
}

void StopSignals::takePending()
{
    if (g_pipe[0] < 0)
        return;
    unsigned char byte = 0;
    while (::read(g_pipe[0], &byte, 1) == 1)
        handle(byte);
}

void StopSignals::uninstall()
{
    // The handlers go first, so that none can write to a descriptor closed below.
    for (int signalNumber : Signals)
        setDefault(signalNumber);
    delete m_notifier;
    m_notifier = nullptr;
    for (int &fd : g_pipe) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

void StopSignals::handle(int signalNumber)
{
    if (m_signal != 0) {
        // A second, different signal that reached the pipe before its handler was reset.
        setDefault(signalNumber);
        ::raise(signalNumber);
        return;
    }
    // Set before the emit, so that slots already see the signal in signalNumber() and exitCode().
    m_signal = signalNumber;
    for (int other : Signals)
        setDefault(other);
    Q_EMIT stopRequested(signalNumber);
}
