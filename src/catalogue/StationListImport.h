#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QVector>

#include <array>

class StringGrid;

// The station-list page and how its table becomes catalogue rows. The page is Shift_JIS as
// Windows writes it (code page 932) and carries its table one cell per line: a header row
// of nine "<th>" cells, then one station row of nine "<td>" cells after another, two lines
// of row markup between rows. Everything here is pure, so a fuzzer or a benchmark can run
// the page logic on bytes alone; the page's fetch is StationListFetch.h.
namespace StationListImport {

inline constexpr int PageColumns = 9;
// Lines between the header and the first row, and between rows: the end of one table row
// and the start of the next.
inline constexpr int SkippedLines = 2;
// No real station-list page comes near this; a bigger answer is refused before it can use
// up the memory.
inline constexpr qint64 MaxPageBytes = 64LL * 1024 * 1024;

// The page's path on its host.
QString pagePath();

// The cell one page line holds: the text between the first openTag and the first closeTag.
// Empty when either tag is missing, when closeTag does not come after the opening tag, and
// when the text is exactly "&#160;". Tags match exactly, quotes and letter case included.
QString ExtractCell(QStringView line, QStringView openTag, QStringView closeTag);

// The table the page holds.
struct PageTable
{
    bool hasHeader = false; // a line from line 1 on names 都道府県名
    bool tooLarge = false; // more rows or longer cells than the catalogue can keep
    QStringList header; // the nine header texts
    QVector<QStringList> rows; // the station rows, nine cells each
    // Widest need of each page column over the header and every row (Cp932::cellWidth).
    std::array<int, PageColumns> neededWidths {};
};

// Cuts the page's lines into its table. The header is the first line from line 1 on that
// contains 都道府県名 (line 0 is never examined); the table is read from there to the end of
// the page, so the lines after the table become further, normally empty, rows. Without a
// header line nothing is read (hasHeader false). A page with more rows than the catalogue
// file can keep, or a cell longer than MaxCellLength, is not read either (tooLarge): such
// a catalogue could not be loaded again, and cutting millions of lines would exhaust memory.
inline constexpr int MaxCellLength = 2048;
PageTable readPage(QStringView text, int halfEm);
PageTable readPage(QByteArrayView bytes, int halfEm);

// Writes the page's table into the catalogue: row 0 and rows 1 on of the nine columns from
// baseColumn + 1, the row count set to the rows taken plus one. Every other cell, and the
// hidden flag of every row that stays, keeps what it held. A column whose widest cell needs
// more than its remembered width is widened to that need; no column becomes narrower.
void applyToCatalogue(
    const PageTable &table, StringGrid &catalogue, int baseColumn, const QVector<int> &rememberedWidths);

// Final pass: column 0 at 50 pixels numbered 1, 2, 3, … from row 1 down.
void numberRows(StringGrid &catalogue);

// Column 1 of every catalogue row below the header becomes "○" when the selection grid
// names the row's station (nameColumn of the catalogue against column 1 of the selection
// grid from row 1 on; both trimmed, letter case ignored, a blank name never matches) and
// empty otherwise.
void markSelectedStations(StringGrid &catalogue, int nameColumn, const StringGrid &selection);

// The selection grid's 番号 (column 2) of each station the catalogue names (matched as
// markSelectedStations does) becomes the catalogue's 6-digit number (numberColumn) where it
// was empty or the station's 4-character id: 0223 put in by hand reads 950223 once the
// import has found it. A number that is another station's is left alone.
void updateSelectionNumbers(const StringGrid &catalogue, int nameColumn, int numberColumn, StringGrid &selection);

} // namespace StationListImport
