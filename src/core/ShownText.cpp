#include "core/ShownText.h"

namespace ShownText {

namespace {

void appendEscape(QString &out, char32_t c)
{
    switch (c) {
    case U'\n':
        out += QLatin1String("\\n");
        return;
    case U'\r':
        out += QLatin1String("\\r");
        return;
    case U'\t':
        out += QLatin1String("\\t");
        return;
    default:
        break;
    }
    if (c < 0x100)
        out += QStringLiteral("\\x%1").arg(uint(c), 2, 16, QChar(u'0'));
    else
        out += QStringLiteral("\\u%1").arg(uint(c), 4, 16, QChar(u'0'));
}

enum class Keep { Nothing, LineBreaks };

QString escaped(QStringView text, Keep keep)
{
    // Most texts hold nothing to escape: they go through untouched.
    bool clean = true;
    for (const QChar c : text) {
        if (isControl(c.unicode()) || (keep == Keep::Nothing && c == u'\\')) {
            clean = false;
            break;
        }
    }
    if (clean)
        return text.toString();
    QString out;
    out.reserve(text.size() + 16);
    // Every character escaped lies in the Basic Multilingual Plane: surrogates pass as they are.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // CR LF ends a line as LF does; a CR alone would send the terminal's cursor back.
        const bool lineEnd = c == u'\n' || (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n');
        if (keep == Keep::LineBreaks && (lineEnd || c == u'\t'))
            out += c;
        else if (keep == Keep::Nothing && c == u'\\')
            out += QLatin1String("\\\\");
        else if (isControl(c.unicode()))
            appendEscape(out, c.unicode());
        else
            out += c;
    }
    return out;
}

} // namespace

bool isControl(char32_t c)
{
    if (c < 0x20 || (c >= 0x7f && c < 0xa0))
        return true; // C0, DEL, C1 (NEL among them)
    switch (c) {
    case 0x061c: // Arabic letter mark
    case 0x200e: // left-to-right and right-to-left marks
    case 0x200f:
    case 0x2028: // line and paragraph separators: a new line in the log box
    case 0x2029:
        return true;
    default:
        break;
    }
    // Direction embeddings, overrides and isolates, which can show a name reversed.
    return (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069);
}

QString outside(QStringView text) { return escaped(text, Keep::Nothing); }

QString line(QStringView text) { return escaped(text, Keep::LineBreaks); }

} // namespace ShownText
