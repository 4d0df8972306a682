// Times the catalogue import proper on the simulator's station-list page: the page bytes
// decoded from code page 932, cut into lines, its table cut into rows with their widths,
// and the rows written into a catalogue grid of start-up size. The yardstick is the least
// any import must do with the same bytes: decode them and split them into lines.
//
//   import_bench [--variant normal|big] [--rounds N]
//
// Prints one line per measure, then "ratio=R" (median import / median decode-and-split).

#include "catalogue/StationListImport.h"
#include "core/Cp932.h"
#include "core/TextLines.h"
#include "core/StringGrid.h"

#include "GsiSimCore.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int HalfEm = 7;
constexpr int BaseColumn = 19;

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// A catalogue as start-up leaves it: 40 columns, 2000 rows, header names.
std::unique_ptr<StringGrid> startUpCatalogue()
{
    auto grid = std::make_unique<StringGrid>(40, 2000, 1, 1);
    for (int c = 0; c < 29; ++c) {
        grid->setCell(c, 0, QStringLiteral("列%1").arg(c));
        grid->setColumnWidth(c, 98);
    }
    return grid;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOptions({
        { QStringLiteral("variant"), QStringLiteral("Page variant of the simulator."), QStringLiteral("NAME"),
            QStringLiteral("normal") },
        { QStringLiteral("rounds"), QStringLiteral("Rounds of each measure."), QStringLiteral("N"),
            QStringLiteral("30") },
    });
    parser.process(app);
    const int rounds = qMax(1, parser.value(QStringLiteral("rounds")).toInt());

    const QByteArray page = GsiSim::stationListPage(parser.value(QStringLiteral("variant")));
    if (page.isEmpty()) {
        std::fprintf(stderr, "import_bench: unknown or empty page variant\n");
        return 2;
    }

    std::vector<double> baseline;
    std::vector<double> import;
    qsizetype lines = 0;
    qsizetype rows = 0;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        {
            const QString text = Cp932::decode(page);
            lines = TextLines::split(text).size();
        }
        baseline.push_back(double(timer.nsecsElapsed()) / 1e6);

        auto grid = startUpCatalogue();
        QVector<int> widths;
        for (int c = 0; c < grid->columnCount(); ++c)
            widths.append(grid->columnWidth(c));
        timer.restart();
        {
            const StationListImport::PageTable table = StationListImport::readPage(QByteArrayView(page), HalfEm);
            StationListImport::applyToCatalogue(table, *grid, BaseColumn, widths);
        }
        import.push_back(double(timer.nsecsElapsed()) / 1e6);
        rows = grid->rowCount() - 1;
    }

    const double b = median(baseline);
    const double i = median(import);
    std::printf("page: %s, %lld bytes, %lld lines, %lld rows\n", qPrintable(parser.value(QStringLiteral("variant"))),
        static_cast<long long>(page.size()), static_cast<long long>(lines), static_cast<long long>(rows));
    std::printf("decode and split (median of %d): %.3f ms\n", rounds, b);
    std::printf("import proper    (median of %d): %.3f ms\n", rounds, i);
    std::printf("ratio=%.3f\n", i / b);
    return 0;
}
