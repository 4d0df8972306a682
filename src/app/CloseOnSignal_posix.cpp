// The handler only writes a byte into a socket pair (the one thing safe in a signal
// handler); the event loop reads it and closes the window.
#include "CloseOnSignal.h"

#include <QSocketNotifier>
#include <QWidget>

#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int g_pair[2] = { -1, -1 };

extern "C" void requestClose(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(g_pair[0], &byte, 1);
}

} // namespace

namespace CloseOnSignal {

void install()
{
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_pair) != 0)
        return; // the signals keep their default: the process ends
    // Not passed on to the browser engine's processes; a handler never waits on a full pair.
    for (const int fd : g_pair)
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    ::fcntl(g_pair[0], F_SETFL, ::fcntl(g_pair[0], F_GETFL) | O_NONBLOCK);
    struct sigaction action = {};
    action.sa_handler = requestClose;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : { SIGTERM, SIGHUP, SIGINT })
        ::sigaction(signal, &action, nullptr);
}

void attach(QWidget *window)
{
    if (g_pair[1] < 0)
        return;
    auto *notifier = new QSocketNotifier(g_pair[1], QSocketNotifier::Read, window);
    QObject::connect(notifier, &QSocketNotifier::activated, window, [window] {
        char byte = 0;
        [[maybe_unused]] const ssize_t read = ::read(g_pair[1], &byte, 1);
        // A close the window refuses (its files could not be saved) leaves it open, its
        // error shown; the next request tries again.
        window->setProperty(RequestProperty, true);
        window->close();
        window->setProperty(RequestProperty, QVariant());
    });
}

} // namespace CloseOnSignal
