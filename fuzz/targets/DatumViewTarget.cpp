// The survey-results service's result frame: any body HTML is cut into item lines and
// written into a catalogue row without touching other rows, column 0 or unnamed columns.
#include "FuzzInput.h"
#include "FuzzTargets.h"

#include "browser/DatumView.h"
#include "core/Cp932.h"
#include "core/CommaText.h"
#include "core/RunState.h"
#include "core/StringGrid.h"

int fuzzDatumView(const uint8_t *data, size_t size)
{
    constexpr int HalfEm = 7;
    constexpr int Columns = 40;
    constexpr int Row = 1;
    const QString html = Fuzz::textOf(data, size);

    // Every piece runs from a marker to its line's CR LF.
    const QString all = DatumView::MatchAll(html, DatumView::LineExpression);
    FUZZ_CHECK(all.isEmpty() || (all.startsWith(u"DatumView") && all.endsWith(u"\r\n, ")));
    FUZZ_CHECK(all.size() <= html.size() + 2 * html.count(u"DatumView"));

    const QList<DatumView::Item> items = DatumView::items(html);
    FUZZ_CHECK(items.size() <= html.count(u"DatumViewHead"));
    for (const DatumView::Item &item : items) {
        FUZZ_CHECK(!item.head.contains(u"</TD>"));
        FUZZ_CHECK(item.value == CommaText::trimControls(item.value));
    }

    static const RunState state = [] {
        RunState s;
        s.columnNames = std::make_unique<ColumnNameList>();
        return s;
    }();
    StringGrid catalogue(Columns, 3, 1, 1);
    const QString untouched = QStringLiteral("keep");
    for (int c = 0; c < Columns; ++c) {
        catalogue.setColumnWidth(c, 10);
        catalogue.setCell(c, 0, untouched);
        catalogue.setCell(c, 2, untouched);
        catalogue.setCell(c, Row, untouched);
    }
    DatumView::readInto(html, Row, catalogue, state, HalfEm);

    const int namedColumns = state.columnNames->size();
    for (int c = 0; c < Columns; ++c) {
        FUZZ_CHECK(catalogue.cell(c, 0) == untouched && catalogue.cell(c, 2) == untouched);
        if (c == 0 || c >= namedColumns) {
            FUZZ_CHECK(catalogue.cell(c, Row) == untouched && catalogue.columnWidth(c) == 10);
        } else if (catalogue.cell(c, Row) != untouched) {
            // A written column is wide enough for its value.
            FUZZ_CHECK(catalogue.columnWidth(c) >= Cp932::cellWidth(catalogue.cell(c, Row), HalfEm));
        }
    }
    return 0;
}
