#pragma once

#include <QRect>
#include <QSize>

class QWidget;

// Where the main window's controls go when the window is made larger than its default
// size: each control keeps its place and size at the default, and takes a share of the
// growth in each direction (0 stays, 1 follows the whole growth). Shares add up along a
// row, so nested controls follow their own container's share.
namespace Anchors {

struct Growth
{
    double x = 0; // share of the width growth the left edge moves by
    double y = 0; // share of the height growth the top edge moves by
    double width = 0; // share of the width growth the control widens by
    double height = 0; // share of the height growth the control grows by
};

// Remembers the control's geometry now as its place at the default size.
void set(QWidget *control, Growth growth);

// The control's height at the default window size becomes height (its place and width
// stay); the control takes it at once, grown as the window now is. A control that changes
// its shape with what it shows (a panel of one line or two) keeps its share of the growth.
void setDesignHeight(QWidget *control, int height);

// The control's geometry at the default size; an invalid rectangle without one.
QRect designGeometry(const QWidget *control);

// Places every control under root that has a growth for the window's growth.
void apply(QWidget *root, QSize growth);

} // namespace Anchors
