// The station-list page: any bytes decode, split and cut into a table without trusting the
// page, and the table goes into the catalogue as the import puts it there.
#include "FuzzInput.h"
#include "FuzzTargets.h"

#include "catalogue/StationListImport.h"
#include "core/Cp932.h"
#include "core/StringGrid.h"
#include "core/TextLines.h"

int fuzzStationList(const uint8_t *data, size_t size)
{
    using namespace StationListImport;
    constexpr int HalfEm = 7;
    const QByteArray bytes = Fuzz::bytesOf(data, size);

    // Code page 932 gives at most one code unit per byte.
    const QString text = Cp932::decode(bytes);
    FUZZ_CHECK(text.size() <= bytes.size());

    const QList<QStringView> lines = TextLines::split(text);
    qsizetype units = 0;
    for (QStringView line : lines) {
        FUZZ_CHECK(!line.contains(u'\r') && !line.contains(u'\n'));
        units += line.size();
    }
    FUZZ_CHECK(units <= text.size() && lines.size() <= text.size());

    const PageTable table = readPage(QStringView(text), HalfEm);
    if (!table.hasHeader) {
        FUZZ_CHECK(table.rows.isEmpty() && table.header.isEmpty());
    } else {
        FUZZ_CHECK(table.header.size() == PageColumns);
        // Nine cell lines and two row lines a row, the last one possibly cut short.
        FUZZ_CHECK(table.rows.size() <= lines.size() / (PageColumns + SkippedLines) + 1);
        for (const QStringList &row : table.rows)
            FUZZ_CHECK(row.size() == PageColumns);
    }
    for (int k = 0; k < PageColumns; ++k)
        FUZZ_CHECK(table.neededWidths[k] == 0 || table.neededWidths[k] >= 7);

    // A cell is a piece of its line: between its tags, never the tags themselves.
    for (QStringView line : lines.mid(0, 64)) {
        const QString cell = ExtractCell(line, u"<td>", u"</td>");
        FUZZ_CHECK(cell.isEmpty() || line.contains(cell));
        FUZZ_CHECK(!cell.contains(u"</td>"));
        FUZZ_CHECK(Cp932::byteLength(cell) >= cell.size() / 2);
    }

    // Into a catalogue of 40 columns: row count follows the page, widths only grow.
    constexpr int Columns = 40;
    constexpr int BaseColumn = 19;
    StringGrid catalogue(Columns, 5, 1, 1);
    QVector<int> remembered(Columns, 64);
    for (int c = 0; c < Columns; ++c)
        catalogue.setColumnWidth(c, 64);
    catalogue.setCell(1, 1, QStringLiteral("○"));
    if (table.hasHeader) {
        applyToCatalogue(table, catalogue, BaseColumn, remembered);
        FUZZ_CHECK(catalogue.rowCount() == table.rows.size() + 1);
        for (int c = 0; c < Columns; ++c)
            FUZZ_CHECK(catalogue.columnWidth(c) >= 64);
        for (int k = 0; k < PageColumns; ++k)
            FUZZ_CHECK(catalogue.cell(BaseColumn + 1 + k, 0) == table.header.at(k));
        if (catalogue.rowCount() > 1)
            FUZZ_CHECK(catalogue.cell(1, 1) == QStringLiteral("○"));
        numberRows(catalogue);
        FUZZ_CHECK(catalogue.cell(0, catalogue.rowCount() - 1) == QString::number(catalogue.rowCount() - 1)
            || catalogue.rowCount() == 1);
    }
    return 0;
}
