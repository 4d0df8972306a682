/*
 * Gives the picker dialogs a common font and centres one window over another.
 */
#include "PickerLook.h"

#include <QFont>
#include <QWidget>

namespace PickerLook {

QFont windowFont(int pixelSize)
{
    QFont f;
    f.setFamilies({ QStringLiteral("ＭＳ Ｐゴシック"), QStringLiteral("MS PGothic"), QStringLiteral("Meiryo UI"),
        QStringLiteral("Noto Sans CJK JP"), QStringLiteral("IPAPGothic"), QStringLiteral("VL PGothic") });
    f.setPixelSize(pixelSize);
    return f;
}

void centreOn(QWidget *window, const QWidget *over)
{
    if (!over)
        return;
    const QRect frame = window->frameGeometry();
    // Half the frame's size, title bar included, is taken from the other window's centre to get
    // the top left corner.
    window->move(over->frameGeometry().center() - QPoint(frame.width() / 2, frame.height() / 2));
}

} // namespace PickerLook
