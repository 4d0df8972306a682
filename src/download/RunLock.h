#pragma once

#include <QString>

#include <memory>

class QLockFile;

// One run per save folder: a lock file in the folder held for the whole run, by the window
// and kijun-cli alike. A lock whose holder died on this machine (killed, crashed, the power
// gone) is taken over; a live holder, or one on another machine sharing the folder, makes
// the second run refuse up front with a message naming the holder.
class RunLock
{
public:
    explicit RunLock(QString saveFolder);
    ~RunLock();
    RunLock(const RunLock &) = delete;
    RunLock &operator=(const RunLock &) = delete;

    // Takes the lock; false when another run holds it or the lock file cannot be made, with
    // the Japanese reason in message(). Taking a lock already held by this object is true.
    bool tryTake();
    // Lets the lock go (also done by the destructor).
    void release();
    bool isHeld() const;

    // Why tryTake() failed: the other run's process number, machine and start time, or
    // why the file could not be made.
    QString message() const { return m_message; }

    QString lockFilePath() const;

private:
    QString m_saveFolder;
    std::unique_ptr<QLockFile> m_lock;
    QString m_message;
};
