/*
 * Packs a list of strings into one line of comma-separated text and takes it apart again, with
 * small helpers for comparing and trimming text. write and read share one idea of a separator, so
 * what write leaves unquoted is not split by read. A list holding a single empty string is the
 * exception to the round trip: it is written as empty text, which reads back as no items.
 */
#include "CommaText.h"

namespace {

// NUL is not a separator here, though trimControls strips it.
bool isSeparatorChar(QChar c)
{
    return c.unicode() >= 0x0001 && c.unicode() <= 0x0020;
}

bool needsQuotes(const QString &item)
{
    for (QChar c : item) {
        if (c == u'"' || c == u',' || isSeparatorChar(c))
            return true;
    }
    return false;
}

} // namespace

namespace CommaText {

// The items a, an empty one and b c become a,,"b c"; a quote inside a quoted item is doubled.
QString write(const QStringList &items)
{
    QString out;
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (i > 0)
            out += u',';
        const QString &item = items.at(i);
        if (needsQuotes(item)) {
            out += u'"';
            for (QChar c : item) {
                if (c == u'"')
                    out += u'"';
                out += c;
            }
            out += u'"';
        } else {
            out += item;
        }
    }
    return out;
}

QStringList read(const QString &text)
{
    QStringList items;
    const qsizetype n = text.size();
    qsizetype p = 0;
    auto skipSeparators = [&] {
        while (p < n && isSeparatorChar(text.at(p)))
            ++p;
    };

    skipSeparators();
    while (p < n) {
        QString item;
        if (text.at(p) == u'"') {
            ++p;
            // A quoted item without a closing quote runs to the end of the text.
            while (p < n) {
                if (text.at(p) == u'"') {
                    if (p + 1 < n && text.at(p + 1) == u'"') {
                        item += u'"';
                        p += 2;
                        continue;
                    }
                    ++p; // closing quote
                    break;
                }
                item += text.at(p++);
            }
            // Text glued to the closing quote starts the next item.
        } else {
            const qsizetype start = p;
            // May stop at once on a comma, which yields the empty item between two commas.
            while (p < n && text.at(p) != u',' && !isSeparatorChar(text.at(p)))
                ++p;
            item = text.mid(start, p - start);
        }
        items.append(item);

        skipSeparators();
        if (p < n && text.at(p) == u',') {
            ++p;
            // A comma as the very last character still announces one more item: "a," reads as a
            // and an empty string.
            if (p == n) {
                items.append(QString());
                break;
            }
            skipSeparators();
        }
    }
    return items;
}

bool sameText(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Text made up only of such characters becomes empty; wider blanks such as U+3000 stay.
QString trimControls(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin).unicode() <= 0x20)
        ++begin;
    while (end > begin && text.at(end - 1).unicode() <= 0x20)
        --end;
    return text.mid(begin, end - begin);
}

} // namespace CommaText
