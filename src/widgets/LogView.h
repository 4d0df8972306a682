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
};
