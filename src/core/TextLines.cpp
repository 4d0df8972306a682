/*
 * Cuts text into lines in one pass, without copying any characters.
 */
#include "TextLines.h"

namespace TextLines {

QList<QStringView> split(QStringView text)
{
    QList<QStringView> lines;
    const qsizetype n = text.size();
    const char16_t *p = text.utf16();
    qsizetype start = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = p[i];
        if (c != u'\r' && c != u'\n')
            continue;
        lines.append(text.sliced(start, i - start));
        // CR LF counts as one break; without this skip its LF would add an empty line.
        if (c == u'\r' && i + 1 < n && p[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    if (start < n)
        lines.append(text.sliced(start));
    return lines;
}

} // namespace TextLines
