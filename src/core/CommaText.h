#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

// Comma text: how grid rows and columns are written to the two stored files and moved
// between grids. The rules are those of the string lists of the toolkit the files were
// first written with, so they must stay exact to the character.
namespace CommaText {

// Joins the items with commas. An item holding a double quote, a comma or any character
// from U+0001 to U+0020 is enclosed in double quotes, inner quotes doubled. U+3000 and
// everything else above U+0020 is written as it stands.
QString write(const QStringList &items);
// The same, appended to out (a catalogue writes 80,000 cells; no list per row).
void appendTo(const QStringList &items, QString &out);

// Splits a comma text into items. Outside quotes, commas and the characters U+0001 to
// U+0020 separate items; a quoted item runs to its closing quote ("" stands for one
// quote) or to the end of the text; a trailing comma yields one more, empty, item.
QStringList read(QStringView text);

// Places the items of a comma text into a grid line of cells.size() cells: every cell is
// emptied first, item k goes into cell k, an empty item is stored as a single blank, and
// items past the last cell are dropped (and not even read).
void placeInto(QStringView text, QStringList &cells);

// Whole-text comparison with letter case ignored, as grid and list searches compare.
bool sameText(const QString &a, const QString &b);

// Removes the characters U+0000 to U+0020 at both ends (not U+3000).
QString trimControls(const QString &text);

} // namespace CommaText
