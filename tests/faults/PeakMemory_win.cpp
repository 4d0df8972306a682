#include "PeakMemory.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include <windows.h>

#include <psapi.h>

namespace {

qint64 workingSetBytes()
{
    PROCESS_MEMORY_COUNTERS counters {};
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters))
        return 0;
    return qint64(counters.WorkingSetSize);
}

// Windows keeps the peak of the working set but never sets it back: a thread of its own
// samples the working set every few milliseconds instead, from the first use on.
class Sampler
{
public:
    Sampler()
        : m_thread([this] {
            while (!m_stop.load()) {
                sample();
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        })
    {
    }
    ~Sampler()
    {
        m_stop.store(true);
        m_thread.join();
    }
    void reset()
    {
        const std::lock_guard lock(m_mutex);
        m_peak = workingSetBytes();
    }
    qint64 peak()
    {
        sample();
        const std::lock_guard lock(m_mutex);
        return m_peak;
    }

private:
    // Under the lock, so that no sample taken before a reset lands after it.
    void sample()
    {
        const std::lock_guard lock(m_mutex);
        m_peak = qMax(m_peak, workingSetBytes());
    }

    std::mutex m_mutex;
    qint64 m_peak = 0;
    std::atomic<bool> m_stop { false };
    std::thread m_thread;
};

Sampler &sampler()
{
    static Sampler instance;
    return instance;
}

} // namespace

qint64 peakMemoryMiB() { return sampler().peak() / (1024 * 1024); }

void resetPeakMemory() { sampler().reset(); }
