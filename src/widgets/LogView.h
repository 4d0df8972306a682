#pragma once

#include "core/DownloadTypes.h"

#include <QColor>
#include <QTextEdit>

// The log box of the main window: read-only lines, each in its own colour. The download
// writes below the last line; the survey-results lookup writes above the first, so that
// its newest line is the one in view.
class LogView : public QTextEdit
{
    Q_OBJECT

public:
    explicit LogView(QWidget *parent = nullptr);

    static QColor colourOf(LogColour colour);

    // Adds a line at the end and scrolls to it; later text is black again.
    void appendLine(const QString &text, const QColor &colour);
    // Adds a line before the first one.
    void prependLine(const QString &text, const QColor &colour);

    // What is under way (the file a run is fetching), in grey below the last line: replaced
    // by the next call, kept below the lines added meanwhile, gone with an empty text.
    void setActivity(const QString &text);
    QString activity() const { return m_activity; }
    // Empties the box, the activity line with it.
    void clear();

private:
    void removeActivity();
    void showActivity();

    QString m_activity;
    bool m_activityShown = false;
};
