#pragma once

class QFont;
class QWidget;

namespace PickerLook {

// The pickers' window font "ＭＳ Ｐゴシック" at a pixel height; systems without it take
// the nearest Japanese Gothic face.
QFont windowFont(int pixelSize);

// Places a picker window over the centre of the main window, as each showing does.
void centreOn(QWidget *window, const QWidget *over);

} // namespace PickerLook
