#pragma once

#include <QList>
#include <QString>

class QLabel;
class QStatusBar;

// The panels of the main window's status bar: panel 0 carries the hints and, during an
// import, the progress bar's neighbour; each has its own width and text.
class StatusPanels
{
public:
    StatusPanels(QStatusBar *bar, const QList<int> &widths);

    QStatusBar *bar() const { return m_bar; }
    void setWidth(int panel, int width);
    int width(int panel) const;
    void setText(int panel, const QString &text);
    QString text(int panel) const;
    // Widens panel 0 to the whole bar so that hints can use it.
    void widenHintPanel();

private:
    QStatusBar *m_bar;
    QList<QLabel *> m_panels;
    QList<int> m_widths;
};
