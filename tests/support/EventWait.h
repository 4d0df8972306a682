#pragma once

#include <functional>

// Waits that keep the event loop running all the time. QTest's own waits sleep between
// rounds of events, which starves the embedded browser's engine on the same thread.
namespace EventWait {

// Runs the event loop until the condition holds or timeoutMs has passed; returns the
// condition's last value.
bool until(const std::function<bool()> &condition, int timeoutMs);

// Runs the event loop for ms milliseconds.
void pump(int ms);

} // namespace EventWait

#define WAIT_FOR(condition, timeoutMs)                                                                                 \
    QVERIFY2(EventWait::until([&] { return bool(condition); }, timeoutMs), #condition)
