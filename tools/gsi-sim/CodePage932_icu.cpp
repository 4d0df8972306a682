#include "CodePage932.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace GsiSim::CodePage932 {

// ICU's name for the table of Windows (0x8160 is U+FF5E, with the NEC and IBM extensions).
constexpr char Name[] = "windows-31j";

QByteArray encode(const QString &text)
{
    QStringEncoder encoder(Name);
    return encoder.encode(text);
}

QString decode(QByteArrayView bytes, bool *valid)
{
    QStringDecoder decoder(Name);
    const QString text = decoder.decode(bytes);
    if (valid)
        *valid = decoder.isValid() && !decoder.hasError();
    return text;
}

} // namespace GsiSim::CodePage932
