/*
 * Converts between lists of cells and one line of comma text. Reading goes through forEachItem(),
 * which hands over one item at a time, so read() can collect them all and placeInto() can stop at
 * the width of its grid. Writing goes through appendTo(), whose test for quotes uses the same
 * separators as the reader; a change to one side alone would break stored lines.
 */
#include "CommaText.h"

namespace {

// U+0000 is not a separator, though trimControls() does remove it.
bool isSeparator(char16_t c) { return c >= 0x0001 && c <= 0x0020; }

bool needsQuotes(QStringView item)
{
    for (QChar c : item) {
        const char16_t u = c.unicode();
        if (u == u'"' || u == u',' || isSeparator(u))
            return true;
    }
    return false;
}

// Reads the items of text in order and hands each to take; stops after maxItems items
// (-1: no limit). take returns nothing; the items are moved into it.
template <typename Take> void forEachItem(QStringView text, qsizetype maxItems, Take take)
{
    const qsizetype n = text.size();
    qsizetype p = 0;
    qsizetype taken = 0;
    auto skipSeparators = [&] {
        while (p < n && isSeparator(text.at(p).unicode()))
            ++p;
    };
    auto room = [&] { return maxItems < 0 || taken < maxItems; };

    skipSeparators();
    while (p < n && room()) {
        QString item;
        if (text.at(p) == u'"') {
            ++p;
            while (p < n) {
                const qsizetype q = text.indexOf(u'"', p);
                if (q < 0) {
                    item += text.mid(p); // no closing quote: the item runs to the end
                    p = n;
                    break;
                }
                item += text.mid(p, q - p);
                // A doubled quote is one quote of the item: "a""b" yields a, then the quote, then
                // b, with p moved past both.
                if (q + 1 < n && text.at(q + 1) == u'"') {
                    item += u'"';
                    p = q + 2;
                    continue;
                }
                p = q + 1; // text glued to the closing quote starts the next item
                break;
            }
        } else {
            const qsizetype start = p;
            // Standing on a comma, this takes nothing and the item is empty: a,,b gives three
            // items.
            while (p < n && text.at(p) != u',' && !isSeparator(text.at(p).unicode()))
                ++p;
            item = text.mid(start, p - start).toString();
        }
        take(std::move(item));
        ++taken;

        skipSeparators();
        if (p < n && text.at(p) == u',') {
            ++p;
            // Tested before separators are skipped: a text ending right after the comma gets one
            // more empty item, while a blank after that comma means none.
            if (p == n) {
                if (room())
                    take(QString());
                break;
            }
            skipSeparators();
        }
    }
}

} // namespace

namespace CommaText {

void appendTo(const QStringList &items, QString &out)
{
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (i > 0)
            out += u',';
        const QString &item = items.at(i);
        if (!needsQuotes(item)) {
            out += item;
            continue;
        }
        out += u'"';
        qsizetype from = 0;
        // Each stretch is copied up to and including its quote, then a second quote is added: a"b
        // is written as "a""b".
        for (qsizetype q = item.indexOf(u'"'); q >= 0; q = item.indexOf(u'"', from)) {
            out += QStringView(item).mid(from, q + 1 - from);
            out += u'"';
            from = q + 1;
        }
        out += QStringView(item).mid(from);
        out += u'"';
    }
}

QString write(const QStringList &items)
{
    QString out;
    appendTo(items, out);
    return out;
}

QStringList read(QStringView text)
{
    QStringList items;
    forEachItem(text, -1, [&items](QString item) { items.append(std::move(item)); });
    return items;
}

void placeInto(QStringView text, QStringList &cells)
{
    static const QString blank = QStringLiteral(" ");
    // Cells beyond the last item stay empty. The text must not be a view of one of these cells, as
    // it is read only after they are cleared.
    for (QString &cell : cells)
        cell.clear();
    qsizetype k = 0;
    // The limit passed here is what keeps k inside cells.
    forEachItem(text, cells.size(), [&](QString item) { cells[k++] = item.isEmpty() ? blank : std::move(item); });
}

bool sameText(const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

QString trimControls(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin).unicode() <= 0x20)
        ++begin;
    // Stops at begin, so a text of nothing but controls gives an empty string.
    while (end > begin && text.at(end - 1).unicode() <= 0x20)
        --end;
    return text.mid(begin, end - begin);
}

} // namespace CommaText
