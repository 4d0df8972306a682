#pragma once

#include <QString>
#include <QStringList>

class StringGrid;

// Stations put into the selection grid by their numbers, typed or pasted. Two forms are
// taken: the 4-character id of GEONET's files (0223) and the catalogue's 6-digit number
// (950223), whose last four digits are the id. The run always fetches by the id; the grid's
// 番号 column shows the catalogue's number where the catalogue has the station, else the
// number as it was typed.
namespace StationNumbers {

// The numbers in a text: separated by commas (、 ， too), blanks (the ideographic space
// too), semicolons, tabs or line breaks. Full-width digits count as digits.
QStringList split(const QString &text);

// The id of a number in either form; empty when it is neither.
QString idOf(const QString &number);

// What one entry did, number by number, as typed.
struct Added
{
    QStringList added; // "名前 (番号)"
    QStringList present; // already in the grid (marked ○ now)
    QStringList unknown; // well-formed, but no such station
    QStringList malformed; // neither form
    int lastRow = -1; // the selection row of the last station added or marked
};

// Puts every station of the text into the selection grid marked ○, through the catalogue
// where it has the station (as a copy from 一覧 would), else with the built-in name. A
// station already in the grid is marked, never added twice.
Added add(const QString &text, StringGrid *catalogue, StringGrid &selection);

// The outcome as a few Japanese sentences for the user, what could not be added first;
// several stations are counted unless withNames. Empty when nothing was typed.
QString summary(const Added &added, bool withNames = false);

} // namespace StationNumbers
