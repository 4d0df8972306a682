/*
 * Draws a label as a raised, coloured panel and turns a left-button release inside it into
 * clicked.
 */
#include "Panel.h"

#include <QMouseEvent>

QColor windowsColour(quint32 value)
{
    // Red is the lowest byte: 0x00FF8000 gives red 0, green 128, blue 255.
    return QColor(int(value & 0xFF), int((value >> 8) & 0xFF), int((value >> 16) & 0xFF));
}

Panel::Panel(QWidget *parent)
    : QLabel(parent)
{
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    setAlignment(Qt::AlignCenter);
    // The panel paints its own colour, not the button face it inherits from the window.
    setBackgroundRole(QPalette::Window);
    // Without the fill, the colour that setColour puts in the palette would not show.
    setAutoFillBackground(true);
}

void Panel::setColour(const QColor &colour)
{
    QPalette p = palette();
    p.setColor(QPalette::Window, colour);
    setPalette(p);
}

QColor Panel::colour() const { return palette().color(QPalette::Window); }

void Panel::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Q_EMIT clicked();
    QLabel::mouseReleaseEvent(event);
}
