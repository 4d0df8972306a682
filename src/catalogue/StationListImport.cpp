/*
 * Cuts the station-list page into a table, writes that table into the catalogue grid, and then
 * reconciles the catalogue with the selection grid by station name. The reading half touches no
 * grid and reports refusal through flags in its result, so a caller can reject a page while the
 * catalogue is still unchanged. The grid half relies on the rows being in place: numbering and
 * marking walk whatever rows the catalogue has at that moment, so they come after the table is
 * applied. Names are compared trimmed and case-folded on both sides.
 */
#include "StationListImport.h"

#include "CatalogueFile.h"

#include "core/CommaText.h"
#include "core/Cp932.h"
#include "core/TextLines.h"
#include "core/SharedTables.h"
#include "core/StringGrid.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

namespace StationListImport {

namespace {

const QString HeaderMark = QStringLiteral("都道府県名");
// The entity as spelled in the page source; cells are not entity-decoded, so it is compared as
// plain text.
const QString NoBreakSpace = QStringLiteral("&#160;");
const QString HeaderOpen = QStringLiteral("<th>");
const QString HeaderClose = QStringLiteral("</th>");
const QString CellClose = QStringLiteral("</td>");
using SharedTables::Mark;

// The opening tag of each page column's station cells.
const std::array<QString, PageColumns> &cellOpenTags()
{
    // Indexed by page column. A cell whose tag differs in one attribute is not found and reads as
    // empty, with no error raised.
    static const std::array<QString, PageColumns> tags = {
        QStringLiteral("<td>"),
        QStringLiteral("<td>"),
        QStringLiteral("<td align=\"right\">"),
        QStringLiteral("<td class=\"hpb-cnt-tb-cell1\">"),
        QStringLiteral("<td>"),
        QStringLiteral("<td>"),
        QStringLiteral("<td>"),
        QStringLiteral("<td>"),
        QStringLiteral("<td>"),
    };
    return tags;
}

// Past the last line this yields an empty view, so a page that ends inside a row still gives that
// row all nine cells, the missing ones empty.
QStringView lineAt(const QList<QStringView> &lines, qsizetype index)
{
    return index < lines.size() ? lines.at(index) : QStringView();
}

} // namespace

QString pagePath() { return QStringLiteral("/mss/denshitsu.html"); }

QString ExtractCell(QStringView line, QStringView openTag, QStringView closeTag)
{
    const qsizetype open = line.indexOf(openTag);
    const qsizetype close = line.indexOf(closeTag);
    if (open < 0 || close < 0)
        return {};
    const qsizetype begin = open + openTag.size();
    // For "<td>35.1</td>" open is 0, begin 4 and close 8, which leaves four characters. An empty
    // cell has close equal to begin, and a closing tag left over ahead of the opening one gives a
    // smaller close; both end here, before sliced could get a negative length.
    if (close <= begin)
        return {};
    const QStringView cell = line.sliced(begin, close - begin);
    if (cell == NoBreakSpace)
        return {};
    return cell.toString();
}

PageTable readPage(QStringView text, int halfEm)
{
    PageTable table;
    // The catalogue keeps at most MaxRows rows of eleven page lines each; lines before the
    // header are few on any real page. Count before splitting, so that a page of endless
    // line breaks is refused without a list of millions of lines.
    const qsizetype maxLines = qsizetype(CatalogueFile::MaxRows) * (PageColumns + SkippedLines) + 100000;
    qsizetype breaks = 0;
    for (QChar c : text) {
        if ((c == u'\n' || c == u'\r') && ++breaks > maxLines) {
            table.tooLarge = true;
            return table;
        }
    }
    const QList<QStringView> lines = TextLines::split(text);
    const qsizetype count = lines.size();

    qsizetype index = 1;
    // The line found is itself the first header cell, so index stays on it for the first take.
    while (index < count && !lines.at(index).contains(HeaderMark))
        ++index;
    if (index >= count)
        return table;
    table.hasHeader = true;

    // Each call uses up one line whether or not it held a cell, which keeps later columns aligned.
    // An overlong cell is dropped before its width is measured, and the flag then ends the row
    // loop.
    auto take = [&](int column, QStringView openTag, QStringView closeTag) {
        QString cell = ExtractCell(lineAt(lines, index), openTag, closeTag);
        ++index;
        if (cell.size() > MaxCellLength) {
            table.tooLarge = true;
            cell.clear();
        }
        table.neededWidths[column] = qMax(table.neededWidths[column], Cp932::cellWidth(cell, halfEm));
        return cell;
    };

    table.header.reserve(PageColumns);
    for (int k = 0; k < PageColumns; ++k)
        table.header.append(take(k, HeaderOpen, HeaderClose));
    index += SkippedLines;

    const auto &openTags = cellOpenTags();
    // Every row spans nine cell lines and two skipped ones: this bounds the rows to come.
    table.rows.reserve((count - qMin(index, count)) / (PageColumns + SkippedLines) + 1);
    while (index < count && !table.tooLarge) {
        // One less than MaxRows because the header takes row 0 of the catalogue.
        if (table.rows.size() >= CatalogueFile::MaxRows - 1) {
            table.tooLarge = true;
            break;
        }
        QStringList row;
        row.reserve(PageColumns);
        for (int k = 0; k < PageColumns; ++k)
            row.append(take(k, openTags[k], CellClose));
        table.rows.append(std::move(row));
        index += SkippedLines;
    }
    // hasHeader stays true here, so callers need to test tooLarge to tell a refused page from one
    // without stations.
    if (table.tooLarge) {
        table.header.clear();
        table.rows.clear();
    }
    return table;
}

// The decoded text is a temporary that lives until the call returns; the table holds copies of its
// cells, not views into it.
PageTable readPage(QByteArrayView bytes, int halfEm) { return readPage(QStringView(Cp932::decode(bytes)), halfEm); }

void applyToCatalogue(
    const PageTable &table, StringGrid &catalogue, int baseColumn, const QVector<int> &rememberedWidths)
{
    const int columns = catalogue.columnCount();
    const int oldRows = catalogue.rowCount();
    const int newRows = int(table.rows.size()) + 1;

    QVector<QStringList> rows;
    rows.reserve(newRows);
    for (int r = 0; r < newRows; ++r) {
        // Starting from the old row's cells is what preserves the columns the page does not
        // supply; rows beyond the old end start blank.
        QStringList cells = r < oldRows ? catalogue.rowCells(r) : QStringList(columns);
        const QStringList &source = r == 0 ? table.header : table.rows.at(r - 1);
        for (int k = 0; k < PageColumns; ++k) {
            // With baseColumn 3 the nine page columns land in 4 to 12; those outside the grid are
            // dropped.
            const int c = baseColumn + 1 + k;
            if (c >= 0 && c < columns)
                cells[c] = source.value(k);
        }
        rows.append(std::move(cells));
    }

    QVector<int> widths(columns);
    for (int c = 0; c < columns; ++c)
        widths[c] = catalogue.columnWidth(c);
    for (int k = 0; k < PageColumns; ++k) {
        const int c = baseColumn + 1 + k;
        if (c < 0 || c >= columns)
            continue;
        // A remembered list shorter than the grid falls back to the column's current width.
        const int remembered = rememberedWidths.value(c, widths.at(c));
        if (table.neededWidths[k] > remembered)
            widths[c] = table.neededWidths[k];
    }

    // Collected before the rows are replaced and set again afterwards. The flag belongs to the row
    // position, so a hidden row stays hidden even if it now holds another station.
    QVector<int> hiddenRows;
    for (int r = 0; r < qMin(oldRows, newRows); ++r) {
        if (catalogue.isRowHidden(r))
            hiddenRows.append(r);
    }
    // One model reset instead of a signal per cell: the page has over ten thousand cells.
    catalogue.assign(columns, widths, std::move(rows));
    for (int r : std::as_const(hiddenRows))
        catalogue.setRowHidden(r, true);
}

void numberRows(StringGrid &catalogue)
{
    catalogue.setColumnWidth(0, 50);
    // The number is the grid row index, so hidden and blank rows are counted too.
    for (int r = 1; r < catalogue.rowCount(); ++r)
        catalogue.setCell(0, r, QString::number(r));
}

void markSelectedStations(StringGrid &catalogue, int nameColumn, const StringGrid &selection)
{
    // Collecting the names first means one lookup per catalogue row instead of a scan of the
    // selection grid for each.
    QSet<QString> names;
    for (int r = 1; r < selection.rowCount(); ++r) {
        const QString name = CommaText::trimControls(selection.cell(1, r));
        if (!name.isEmpty())
            names.insert(name.toCaseFolded());
    }
    for (int r = 1; r < catalogue.rowCount(); ++r) {
        const QString name = CommaText::trimControls(catalogue.cell(nameColumn, r));
        const bool selected = !name.isEmpty() && names.contains(name.toCaseFolded());
        catalogue.setCell(1, r, selected ? Mark : QString());
    }
}

void updateSelectionNumbers(const StringGrid &catalogue, int nameColumn, int numberColumn, StringGrid &selection)
{
    static const QRegularExpression sixDigits(QStringLiteral("^[0-9]{6}$"));
    QHash<QString, QString> numbers; // case-folded name → 6-digit number
    for (int r = 1; r < catalogue.rowCount(); ++r) {
        const QString name = CommaText::trimControls(catalogue.cell(nameColumn, r));
        const QString number = CommaText::trimControls(catalogue.cell(numberColumn, r));
        // When a name occurs twice, the later row with a valid number wins; a row without six
        // digits does not displace an earlier one.
        if (!name.isEmpty() && sixDigits.match(number).hasMatch())
            numbers.insert(name.toCaseFolded(), number);
    }
    for (int r = 1; r < selection.rowCount(); ++r) {
        const QString name = CommaText::trimControls(selection.cell(1, r));
        const auto found = numbers.constFind(name.toCaseFolded());
        if (name.isEmpty() || found == numbers.cend())
            continue;
        const QString shown = CommaText::trimControls(selection.cell(2, r));
        // For 950223 a shown 0223 is replaced and 0224 is kept. A six-digit number already there
        // never equals the four-character tail, so running this again changes nothing.
        if (shown.isEmpty() || shown.compare(found->right(4), Qt::CaseInsensitive) == 0)
            selection.setCell(2, r, *found);
    }
}

} // namespace StationListImport
