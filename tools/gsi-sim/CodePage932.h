#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// Code page 932, Shift_JIS as Windows writes it: the station-list page's encoding. Qt's own
// converter where Qt has one (ICU); Windows' conversion on Windows, where Qt has none.
namespace GsiSim::CodePage932 {

QByteArray encode(const QString &text);

// False in *valid (when given) for bytes that are no text of the code page.
QString decode(QByteArrayView bytes, bool *valid = nullptr);

} // namespace GsiSim::CodePage932
