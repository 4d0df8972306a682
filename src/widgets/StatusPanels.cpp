/*
 * Fills a status bar with fixed-width labels, one per given width. m_panels and m_widths share
 * their index; a panel number out of range is ignored, or read as 0 or an empty text.
 */
#include "StatusPanels.h"

#include <QLabel>
#include <QStatusBar>

StatusPanels::StatusPanels(QStatusBar *bar, const QList<int> &widths)
    : m_bar(bar)
{
    for (int width : widths) {
        auto *panel = new QLabel(bar);
        panel->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
        panel->setFixedWidth(width);
        bar->addWidget(panel);
        m_panels.append(panel);
        m_widths.append(width);
    }
}

void StatusPanels::setWidth(int panel, int width)
{
    if (panel >= 0 && panel < m_panels.size()) {
        // A negative width is stored as 0.
        m_widths[panel] = qMax(width, 0);
        m_panels.at(panel)->setFixedWidth(m_widths.at(panel));
    }
}

int StatusPanels::width(int panel) const { return panel >= 0 && panel < m_widths.size() ? m_widths.at(panel) : 0; }

void StatusPanels::setText(int panel, const QString &text)
{
    if (panel >= 0 && panel < m_panels.size())
        m_panels.at(panel)->setText(text);
}

QString StatusPanels::text(int panel) const
{
    return panel >= 0 && panel < m_panels.size() ? m_panels.at(panel)->text() : QString();
}

// Takes the bar's width at this moment and overwrites the stored one, so a caller that wants the
// old width back must read it first.
void StatusPanels::widenHintPanel() { setWidth(0, m_bar->width()); }
