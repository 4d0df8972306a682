#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>

class BrowserController;
class QColor;

// The survey-results lookup, the catalogue import's second phase: for every catalogue row
// whose code holds "EL" it searches the service in the embedded browser, waits for the
// answer in the service's frames and copies the answer into the row. It runs on timers and
// browser callbacks, so the window stays live; it ends when the rows are done, on stop(), on
// an error, or when the window closes, and then calls its done callback exactly once.
class SurveyLookup : public QObject
{
    Q_OBJECT

public:
    // How often the frames are looked at while an answer is awaited.
    static constexpr int PollMs = 50;
    // The pause between sending a search and starting to look for its answer.
    static constexpr int PauseMs = 100;

    explicit SurveyLookup(BrowserController *browser);
    ~SurveyLookup() override;

    // Starts over all catalogue rows and returns at once. A start while a lookup runs is
    // refused through its own done, with an error text.
    void start(std::function<void(const QString &error)> done);
    // Ends the running lookup; its done runs with no error.
    void stop();
    bool isRunning() const { return m_running; }

private:
    void checkServicePage();
    void nextRow();
    void beginWait();
    void logRow();
    void poll();
    void rowTimedOut();
    void finish(const QString &error);
    void insertLogLine(const QString &text, const QColor &colour);

    // Wraps a callback so that it runs only while the step that issued it is still current.
    template <typename F> auto whileCurrent(F &&callback)
    {
        return [guard = QPointer<SurveyLookup>(this), serial = m_serial, callback = std::forward<F>(callback)](
                   auto &&...args) {
            if (guard && guard->m_running && guard->m_serial == serial)
                callback(std::forward<decltype(args)>(args)...);
        };
    }

    BrowserController *m_browser;
    std::function<void(const QString &)> m_done;
    bool m_running = false;
    quint64 m_serial = 0;
    int m_row = 0;
    QString m_code;
    bool m_logged = false; // the row's log line is in the log box
    QTimer m_pause;
    QTimer m_pollTimer;
    QTimer m_rowTimer;
};
