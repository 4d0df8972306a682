#include "DatumView.h"

#include "shell/CommaText.h"
#include "shell/RunState.h"
#include "shell/StringGrid.h"

#include <QRegularExpression>

namespace DatumView {

namespace {

const QString HeadMarker = QStringLiteral("DatumViewHead>");
const QString BodyMarker = QStringLiteral("DatumViewBody>");
const QString CellEnd = QStringLiteral("</TD>");

// The expressions were written for an engine whose "." stops at every line break (CR and
// LF alike); PCRE's default stops at LF only, which would let ".*" swallow a lone CR.
QRegularExpression compile(const QString &expression)
{
    return QRegularExpression(QStringLiteral("(*ANY)") + expression);
}

// Text between the end of marker and the piece's first "</TD>", or empty.
QString between(const QString &piece, const QString &marker)
{
    const qsizetype at = piece.indexOf(marker);
    const qsizetype end = piece.indexOf(CellEnd);
    if (at < 0 || end < 0)
        return {};
    const qsizetype start = at + marker.size();
    if (end < start)
        return {};
    return piece.mid(start, end - start);
}

// The line walk of the result frame; calls item(head piece, value piece) for every head line.
template<typename F>
void walkLines(const QStringList &lines, F &&item)
{
    const auto line = [&lines](qsizetype i) { return i < lines.size() ? lines.at(i) : QString(); };
    qsizetype i = 0;
    while (i < lines.size()) {
        if (line(i).contains(u"DatumViewHeadMenu"))
            ++i;
        if (line(i).contains(u"DatumViewHead")) {
            item(line(i), line(i + 1));
            ++i;
        }
        ++i;
    }
}

} // namespace

QString MatchAll(const QString &text, const QString &expression)
{
    static const QRegularExpression lineExpression = compile(LineExpression);
    const QRegularExpression re = expression == LineExpression ? lineExpression : compile(expression);
    QString all;
    QRegularExpressionMatchIterator it = re.globalMatch(text);
    while (it.hasNext())
        all += it.next().captured(0) + u", ";
    return all;
}

QStringList resultLines(const QString &bodyHtml)
{
    const QString text = MatchAll(bodyHtml, LineExpression);
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c != u'\r' && c != u'\n')
            continue;
        lines.append(text.mid(start, i - start));
        if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n')
            ++i;
        start = i + 1;
    }
    if (start < text.size())
        lines.append(text.mid(start));
    return lines;
}

Item itemOf(const QString &headPiece, const QString &valuePiece)
{
    return {between(headPiece, HeadMarker), CommaText::trimControls(between(valuePiece, BodyMarker))};
}

QList<Item> items(const QString &bodyHtml)
{
    QList<Item> all;
    walkLines(resultLines(bodyHtml), [&all](const QString &head, const QString &value) {
        all.append(itemOf(head, value));
    });
    return all;
}

void SetDatumItem(const QString &headPiece, const QString &valuePiece, int row,
                  StringGrid &catalogue, const RunState &state, int halfEm)
{
    const Item item = itemOf(headPiece, valuePiece);
    if (item.head.isEmpty())
        return;
    const int column = state.columnIndex(item.head);
    if (column <= 0 || column >= catalogue.columnCount())
        return;
    catalogue.setCell(column, row, item.value);
    const int needed = cellWidth(item.value, halfEm);
    if (catalogue.columnWidth(column) < needed)
        catalogue.setColumnWidth(column, needed);
}

void readInto(const QString &bodyHtml, int row, StringGrid &catalogue, const RunState &state,
              int halfEm)
{
    walkLines(resultLines(bodyHtml), [&](const QString &head, const QString &value) {
        SetDatumItem(head, value, row, catalogue, state, halfEm);
    });
}

int ansiLength(const QString &text)
{
    int bytes = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            ++i;
            bytes += 1;
        } else if (c < 0x80 || (c >= 0xFF61 && c <= 0xFF9F)) {
            bytes += 1;
        } else {
            bytes += 2;
        }
    }
    return bytes;
}

int cellWidth(const QString &text, int halfEm)
{
    return ansiLength(text) * halfEm + 7;
}

} // namespace DatumView
