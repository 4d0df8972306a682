#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class StringGrid;
struct RunState;

// The survey-results service's result frame (its DatumView table) turned into catalogue
// cells. Pure text work on the frame's body HTML in the form MSHTML serialises it
// (upper-case tags, unquoted single-token attribute values, CR LF line breaks), so any text
// may be fed to it.
namespace DatumView {

// The expression that cuts the result frame's HTML into item lines.
inline const QString LineExpression = QStringLiteral("DatumView.*\\r\\n");

struct Item
{
    QString head; // untrimmed
    QString value; // trimmed of blanks and control characters
    friend bool operator==(const Item &, const Item &) = default;
};

// Every match of expression in text, in order and without overlaps, each followed by ", ",
// joined into one text; empty when nothing matches. Letter case counts and "." matches any
// character but a line break, as the expressions were written for.
QString MatchAll(const QString &text, const QString &expression);

// MatchAll of the body HTML with LineExpression, split into lines at CR LF, CR and LF (a
// final line break opens no further line).
QStringList resultLines(const QString &bodyHtml);

// The head and the value of one item: the text after "DatumViewHead>" of the head piece
// and after "DatumViewBody>" of the value piece, each up to the piece's first "</TD>";
// empty when a marker or "</TD>" is missing or "</TD>" comes before the marker's end.
Item itemOf(const QString &headPiece, const QString &valuePiece);

// Every (head piece, value piece) pair that the line walk hands to SetDatumItem, in order;
// lines carrying "DatumViewHeadMenu" are passed over.
QList<Item> items(const QString &bodyHtml);

// Writes one item into a catalogue row: a non-empty head that the column-name list names
// (letter case ignored), other than column 0, receives the value, and its column grows to
// the value's cell width when narrower. Columns the list does not name are never written.
void SetDatumItem(const QString &headPiece, const QString &valuePiece, int row, StringGrid &catalogue,
    const RunState &state, int halfEm);

// Parses one result frame's body HTML into a catalogue row (every item via SetDatumItem).
void readInto(const QString &bodyHtml, int row, StringGrid &catalogue, const RunState &state, int halfEm);

} // namespace DatumView
