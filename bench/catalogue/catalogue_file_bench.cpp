// Times saving and loading Kijyun.dat for a catalogue of 2,000 full rows (every one of the
// 40 cells filled, Japanese text, some cells needing quotes) through the program's own
// path: grid to comma text to file with an atomic replace, and file to grid with every row
// placed into its cells. The yardstick is plain file I/O of the same number of bytes: one
// QFile write of the whole buffer and one QFile read of the whole file. Rounds alternate
// between the two so that both see the same disk and cache conditions.
//
//   catalogue_file_bench [--rounds N] [--folder DIR]
//
// Prints one line per measure, then "ratio=R" (median save+load / median write+read).

#include "catalogue/CatalogueFile.h"
#include "core/StringGrid.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int Columns = 40;
constexpr int Rows = 2000;

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Cells shaped like a catalogue after an import and a lookup: names, coordinates, an
// address with a space, a remark with a comma.
QString cellText(int column, int row)
{
    switch (column % 8) {
    case 0:
        return QString::number(row);
    case 1:
        return QStringLiteral("○");
    case 2:
        return QStringLiteral("TR%1").arg(93000000 + row);
    case 3:
        return QStringLiteral("東京都千代田区%1番地 第%2").arg(row).arg(column);
    case 4:
        return QStringLiteral("-%1.%2").arg(12000 + row).arg(column * 7 + 100);
    case 5:
        return QStringLiteral("%1°%2′%3″").arg(35 + row % 10).arg(row % 60).arg(column);
    case 6:
        return QStringLiteral("備考,%1　確認済").arg(row);
    default:
        return QStringLiteral("局番%1").arg(950000 + row);
    }
}

std::unique_ptr<StringGrid> fullCatalogue()
{
    auto grid = std::make_unique<StringGrid>(Columns, Rows, 1, 1);
    for (int c = 0; c < Columns; ++c) {
        grid->setColumnWidth(c, 42 + c);
        grid->setCell(c, 0, QStringLiteral("列%1").arg(c));
    }
    for (int r = 1; r < Rows; ++r) {
        for (int c = 0; c < Columns; ++c)
            grid->setCell(c, r, cellText(c, r));
    }
    return grid;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption roundsOption(
        QStringLiteral("rounds"), QStringLiteral("Rounds of each measure."), QStringLiteral("N"), QStringLiteral("20"));
    const QCommandLineOption folderOption(
        QStringLiteral("folder"), QStringLiteral("Folder for the files."), QStringLiteral("DIR"));
    parser.addOption(roundsOption);
    parser.addOption(folderOption);
    parser.process(app);
    const int rounds = qMax(1, parser.value(roundsOption).toInt());

    QTemporaryDir temp;
    const QString folder = parser.isSet(folderOption) ? parser.value(folderOption) : temp.path();
    const QString catalogue = QDir(folder).filePath(QStringLiteral("Kijyun.dat"));
    const QString plain = QDir(folder).filePath(QStringLiteral("plain.dat"));

    const auto source = fullCatalogue();
    StringGrid target(Columns, Rows, 1, 1);
    CatalogueFile::save(catalogue, *source);
    QByteArray bytes;
    {
        QFile f(catalogue);
        if (!f.open(QIODevice::ReadOnly))
            return 1;
        bytes = f.readAll();
    }

    std::vector<double> saves, loads, writes, reads;
    QElapsedTimer timer;
    for (int i = 0; i < rounds; ++i) {
        timer.start();
        CatalogueFile::save(catalogue, *source);
        saves.push_back(double(timer.nsecsElapsed()) / 1e6);

        timer.start();
        const auto outcome = CatalogueFile::load(catalogue, target, QDateTime::currentDateTime());
        loads.push_back(double(timer.nsecsElapsed()) / 1e6);
        if (outcome.status != CatalogueFile::LoadStatus::Loaded
            || target.cell(39, Rows - 1) != source->cell(39, Rows - 1))
            return 2;

        timer.start();
        {
            QFile f(plain);
            if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
                return 3;
        }
        writes.push_back(double(timer.nsecsElapsed()) / 1e6);

        timer.start();
        QByteArray back;
        {
            QFile f(plain);
            if (!f.open(QIODevice::ReadOnly))
                return 4;
            back = f.readAll();
        }
        reads.push_back(double(timer.nsecsElapsed()) / 1e6);
        if (back.size() != bytes.size())
            return 5;
    }

    const double save = median(saves), load = median(loads), write = median(writes), read = median(reads);
    std::printf("file: %d rows x %d columns, %lld bytes, %d rounds\n", Rows, Columns,
        static_cast<long long>(bytes.size()), rounds);
    std::printf("SaveCatalogue path: %.2f ms (median)\n", save);
    std::printf("LoadCatalogue path: %.2f ms (median)\n", load);
    std::printf("plain QFile write:  %.2f ms (median)\n", write);
    std::printf("plain QFile read:   %.2f ms (median)\n", read);
    std::printf("save ratio=%.2f load ratio=%.2f\n", save / write, load / read);
    std::printf("ratio=%.2f\n", (save + load) / (write + read));
    return 0;
}
