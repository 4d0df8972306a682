/*
 * Runs a local QEventLoop while waiting, so timers and sockets on this thread keep working;
 * until() tests its condition first, every 5 ms, and once more after the loop ends.
 */
#include "EventWait.h"

#include <QEventLoop>
#include <QTimer>

namespace EventWait {

bool until(const std::function<bool()> &condition, int timeoutMs)
{
    if (condition())
        return true;
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (condition())
            loop.quit();
    });
    poll.start(5);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    return condition();
}

void pump(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace EventWait
