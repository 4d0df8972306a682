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

// Once the stop signals are gone (the run over, the program on its way out), a first late
// signal is let go: the program ends as the run did, with its output whole, instead of being
// killed in its last moments. A second one meets the default action.
extern "C" void letGo(int) { }

void setLetGo(int signalNumber)
{
    struct sigaction action = {};
    action.sa_handler = letGo;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND | SA_RESTART;
    ::sigaction(signalNumber, &action, nullptr);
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
    // A stop already taken up keeps the default action: a second signal ends at once.
    if (m_signal == 0) {
        for (int signalNumber : Signals)
            setLetGo(signalNumber);
    }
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
