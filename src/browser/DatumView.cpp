/*
 * Turns the body HTML of a result frame into head and value pairs and writes them into one row of
 * the catalogue grid. MatchAll cuts out the matching text, resultLines splits it into lines,
 * walkLines pairs a head line with the line after it, and itemOf takes the cell text out of both.
 * items collects the pairs, while readInto passes them straight to SetDatumItem.
 */
#include "DatumView.h"

#include "core/CommaText.h"
#include "core/Cp932.h"
#include "core/TextLines.h"
#include "core/RunState.h"
#include "core/StringGrid.h"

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
    // The (*ANY) verb counts only at the very start of a pattern, so it has to stand before the
    // expression.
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
    // An end tag in front of the marker gives end < start. For "DatumViewHead>AB" followed by the
    // end tag, start is 14 and end is 16, which leaves "AB".
    if (end < start)
        return {};
    return piece.mid(start, end - start);
}

// The line walk of the result frame; calls item(head piece, value piece) for every head line.
template <typename F> void walkLines(const QStringList &lines, F &&item)
{
    // Reading past the end gives an empty line, so a head on the last line is paired with an empty
    // value.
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
    // A match keeps its CR LF and the separator follows it, so the lines after the first start
    // with ", ". This does not disturb itemOf, which finds its markers anywhere in the piece.
    for (QStringView line : TextLines::split(text))
        lines.append(line.toString());
    return lines;
}

Item itemOf(const QString &headPiece, const QString &valuePiece)
{
    return { between(headPiece, HeadMarker), CommaText::trimControls(between(valuePiece, BodyMarker)) };
}

QList<Item> items(const QString &bodyHtml)
{
    QList<Item> all;
    walkLines(
        resultLines(bodyHtml), [&all](const QString &head, const QString &value) { all.append(itemOf(head, value)); });
    return all;
}

void SetDatumItem(const QString &headPiece, const QString &valuePiece, int row, StringGrid &catalogue,
    const RunState &state, int halfEm)
{
    const Item item = itemOf(headPiece, valuePiece);
    if (item.head.isEmpty())
        return;
    const int column = state.columnIndex(item.head);
    // Zero or less covers column 0 and a name the list lacks; the upper bound covers a list longer
    // than the grid.
    if (column <= 0 || column >= catalogue.columnCount())
        return;
    catalogue.setCell(column, row, item.value);
    const int needed = Cp932::cellWidth(item.value, halfEm);
    if (catalogue.columnWidth(column) < needed)
        catalogue.setColumnWidth(column, needed);
}

void readInto(const QString &bodyHtml, int row, StringGrid &catalogue, const RunState &state, int halfEm)
{
    walkLines(resultLines(bodyHtml),
        [&](const QString &head, const QString &value) { SetDatumItem(head, value, row, catalogue, state, halfEm); });
}

} // namespace DatumView
