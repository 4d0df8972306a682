#include "cli/StopSignals.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>

#include <atomic>
#include <csignal>

#include <windows.h>

namespace {

constexpr int WindowsExitCode = 130;
// Windows ends a process this long after its console was closed; the stop must be done by
// then.
constexpr DWORD CloseWaitMs = 4500;

StopSignals *g_target = nullptr;
std::atomic<int> g_events { 0 };
HANDLE g_stopped = nullptr;

// Runs on a thread of its own that Windows starts for each event.
BOOL WINAPI onConsoleEvent(DWORD event)
{
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT)
        return FALSE;
    if (g_events.fetch_add(1) > 0)
        ExitProcess(WindowsExitCode); // the second: at once
    QMetaObject::invokeMethod(
        g_target, [] { Q_EMIT g_target->stopRequested(SIGINT); }, Qt::QueuedConnection);
    if (event == CTRL_CLOSE_EVENT) {
        // Returning lets Windows end the process: wait for the stop first.
        WaitForSingleObject(g_stopped, CloseWaitMs);
        ExitProcess(WindowsExitCode);
    }
    return TRUE;
}

} // namespace

StopSignals::StopSignals(QObject *parent)
    : QObject(parent)
{
    install();
}

StopSignals::~StopSignals() { uninstall(); }

int StopSignals::exitCode() const { return m_signal > 0 ? WindowsExitCode : 0; }

void StopSignals::stopDone()
{
    if (g_stopped)
        SetEvent(g_stopped);
}

void StopSignals::takePending() { QCoreApplication::sendPostedEvents(this, QEvent::MetaCall); }

void StopSignals::install()
{
    g_target = this;
    g_stopped = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    connect(this, &StopSignals::stopRequested, this, [this](int signalNumber) { handle(signalNumber); });
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

void StopSignals::uninstall()
{
    SetConsoleCtrlHandler(onConsoleEvent, FALSE);
    stopDone();
    g_target = nullptr;
}

void StopSignals::handle(int signalNumber)
{
    if (m_signal == 0)
        m_signal = signalNumber;
}
