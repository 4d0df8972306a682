// Comma text: the reader must take any text, and every list of items must come back from
// its own comma text unchanged.
#include "FuzzInput.h"
#include "FuzzTargets.h"

#include "core/CommaText.h"
#include "core/StringGrid.h"

namespace {

bool isControl(QChar c) { return c.unicode() <= 0x20; }

} // namespace

int fuzzCommaText(const uint8_t *data, size_t size)
{
    const QString text = Fuzz::textOf(data, size);

    // Reading: any text gives items; reading what they write gives them again.
    const QStringList items = CommaText::read(text);
    FUZZ_CHECK(CommaText::read(CommaText::write(items)) == items || items == QStringList(QString()));

    // Round trip of arbitrary items (U+0000 separates them here). A single empty item
    // writes as the empty text, which reads as no item at all: the toolkit's rule.
    const QStringList generated = text.split(QChar(0));
    if (generated != QStringList(QString()))
        FUZZ_CHECK(CommaText::read(CommaText::write(generated)) == generated);

    // Placement into a line of any length: item k in cell k, an empty item as one blank,
    // the rest of the line empty, extra items dropped (and not read).
    for (const qsizetype length : { 0, 1, 2, 3 }) {
        QStringList cells(length, QStringLiteral("old"));
        CommaText::placeInto(text, cells);
        FUZZ_CHECK(cells.size() == length);
        for (qsizetype c = 0; c < length; ++c) {
            const QString expected
                = c < items.size() ? (items.at(c).isEmpty() ? QStringLiteral(" ") : items.at(c)) : QString();
            FUZZ_CHECK(cells.at(c) == expected);
        }
    }

    // The same through a grid row, as the files and the selection grid place rows.
    constexpr int Columns = 14;
    StringGrid grid(Columns, 2, 1, 1);
    grid.setRowText(1, text);
    for (int c = 0; c < Columns; ++c) {
        const QString expected
            = c < items.size() ? (items.at(c).isEmpty() ? QStringLiteral(" ") : items.at(c)) : QString();
        FUZZ_CHECK(grid.cell(c, 1) == expected);
    }
    FUZZ_CHECK(CommaText::read(grid.rowText(1)).size() == Columns);

    // Trimming leaves no blank or control character at either end and nothing else changed.
    const QString trimmed = CommaText::trimControls(text);
    FUZZ_CHECK(trimmed.isEmpty() || (!isControl(trimmed.front()) && !isControl(trimmed.back())));
    FUZZ_CHECK(text.contains(trimmed));
    return 0;
}
