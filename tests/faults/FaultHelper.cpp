// Helper process of the fault tests: writes the program's files and unpacks archives with
// the program's own code, so that a test can kill it part-way or run it under a file-size
// limit (a full disk) without harming the test process.
//
// kind: settings, small-settings, catalogue or small-catalogue (the small ones below the
// size of a file buffer).
//   kijun_faulthelper reference settings|catalogue <fileA> <fileB>
//       writes content A and content B once each, as references
//   kijun_faulthelper loop settings|catalogue <path>
//       saves A, B, A, B, … to path until killed; prints "saving" before the first save
//   kijun_faulthelper save settings|catalogue A|B <path> <fileSizeLimit>
//       one save under the limit; exit 0 when saved, 1 when the save reported an error
//   kijun_faulthelper extract <archive> <fileSizeLimit>
//       unpacks the archive under the limit; exit 0 when unpacked, 1 when refused
#include "catalogue/CatalogueStore.h"
#include "download/ArchiveExtractor.h"
#include "settings/SettingsStore.h"
#include "core/CommaText.h"
#include "core/Error.h"
#include "core/StringGrid.h"

#include "DiskRoom.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>

namespace {

// Content A or B of the settings file: different row sets and strings. A small file (a
// few stations) stays below the size of a file buffer.
void fillSettings(StringGrid &selection, StoredSettings &values, bool b, bool small)
{
    selection.setRowCount(b ? 1501 : 1001);
    const int rows = small ? (b ? 3 : 2) : (b ? 1400 : 900);
    for (int r = 1; r <= rows; ++r) {
        selection.setRowText(r,
            CommaText::write({ QString::number(r), QStringLiteral("局%1%2").arg(b ? u'B' : u'A').arg(r),
                QStringLiteral("94%1").arg(r, 4, 10, QLatin1Char('0')), QStringLiteral("○"),
                QStringLiteral("-12345.678"), QStringLiteral("54321.123"), QStringLiteral("25.4") }));
    }
    values.userId = b ? QStringLiteral("userB") : QStringLiteral("userA");
    values.saveFolder = b ? QStringLiteral("/data/B") : QStringLiteral("/data/A");
}

void fillCatalogue(StringGrid &grid, bool b, bool small)
{
    const int rows = small ? (b ? 12 : 10) : (b ? 1500 : 2000);
    grid.setRowCount(rows);
    for (int c = 0; c < grid.columnCount(); ++c)
        grid.setColumnWidth(c, b ? 80 + c : 64 + c);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < 29; ++c)
            grid.setCell(c, r, QStringLiteral("%1%2-%3").arg(b ? u'B' : u'A').arg(r).arg(c));
    }
}

void save(const QString &kind, bool b, const QString &path)
{
    // The stores the program saves through, each on a file it treats as its own.
    if (kind.endsWith(u"settings")) {
        StringGrid selection(14, 101, 1, 1);
        StoredSettings values;
        fillSettings(selection, values, b, kind == u"small-settings");
        SettingsStore(path).save(selection, values);
    } else {
        StringGrid grid(CatalogueFile::ColumnCount, 2, 1, 1);
        fillCatalogue(grid, b, kind == u"small-catalogue");
        CatalogueStore store(path);
        store.setFileLoaded(true);
        store.save(grid, QDateTime::currentDateTime());
    }
}

int usage()
{
    std::fprintf(stderr, "usage: see the head of FaultHelper.cpp\n");
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    const QString mode = args.value(0);
    const QString kind = args.value(1);
    try {
        if (mode == u"reference" && args.size() == 4) {
            save(kind, false, args.at(2));
            save(kind, true, args.at(3));
            return 0;
        }
        if (mode == u"loop" && args.size() == 3) {
            std::printf("saving\n");
            std::fflush(stdout);
            for (bool b = false;; b = !b)
                save(kind, b, args.at(2));
        }
        // Every write that would make a file larger than the limit fails instead of ending
        // the process, as writes to a full disk fail (where DiskRoom can make one).
        if (mode == u"save" && args.size() == 5) {
            const DiskRoom room(args.at(4).toLongLong());
            save(kind, args.at(2) == u"B", args.at(3));
            return 0;
        }
        if (mode == u"extract" && args.size() == 3) {
            const DiskRoom room(args.at(2).toLongLong());
            return ArchiveExtractor::extractArchive(args.at(1)) ? 0 : 1;
        }
    } catch (const Error &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return usage();
}
