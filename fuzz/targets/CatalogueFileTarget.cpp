// Kijyun.dat: the reader must refuse or take any bytes without trusting a count, a file
// it takes must be the exact bytes of what it read, and what the program then saves from
// the grid must load again.
#include "FuzzInput.h"
#include "FuzzTargets.h"

#include "catalogue/CatalogueFile.h"
#include "core/StringGrid.h"

int fuzzCatalogueFile(const uint8_t *data, size_t size)
{
    const QByteArray bytes = Fuzz::bytesOf(data, size);
    const CatalogueFile::ParseResult parsed = CatalogueFile::parse(bytes);
    if (!parsed.ok()) {
        FUZZ_CHECK(parsed.image.rows.isEmpty() && parsed.image.widths.isEmpty());
        return 0;
    }
    const CatalogueFile::Image &image = parsed.image;
    FUZZ_CHECK(image.widths.size() == CatalogueFile::ColumnCount);
    FUZZ_CHECK(!image.rows.isEmpty() && image.rows.size() <= CatalogueFile::MaxRows);
    FUZZ_CHECK(CatalogueFile::serialize(image) == bytes);

    // Loaded into the grid and saved again at the next close: that file must load too,
    // with the same size and widths.
    StringGrid grid(CatalogueFile::ColumnCount, 2000, 1, 1);
    CatalogueFile::apply(image, grid);
    FUZZ_CHECK(grid.columnCount() == CatalogueFile::ColumnCount);
    FUZZ_CHECK(grid.rowCount() == image.rows.size());
    const CatalogueFile::Image saved = CatalogueFile::imageOf(grid);
    const CatalogueFile::ParseResult reloaded = CatalogueFile::parse(CatalogueFile::serialize(saved));
    FUZZ_CHECK(reloaded.ok());
    FUZZ_CHECK(reloaded.image.widths == image.widths);
    FUZZ_CHECK(reloaded.image.rows.size() == image.rows.size());
    return 0;
}
