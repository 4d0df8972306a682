#pragma once

#include <QList>
#include <QStringView>

namespace TextLines {

// The text cut into lines at every CR LF, lone CR and lone LF; a line break at the very end
// opens no further line. The views point into text.
QList<QStringView> split(QStringView text);

} // namespace TextLines
