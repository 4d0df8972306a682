#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVector>

class StringGrid;

// Kijyun.dat, the image of the catalogue grid between runs: the column count, one width per
// column, the row count and every row (header row first) as comma text. Integers are 32-bit
// little-endian, row texts UTF-16LE with their length counted in code units. Earlier
// versions of the program wrote the same layout, so it must stay exact to the byte.
namespace CatalogueFile {

inline constexpr int ColumnCount = 40;

// Limits beyond which a file is taken as damaged rather than believed: a count read from a
// damaged file must never make the program allocate without bound. The catalogue holds
// about 1,300 stations in a grid of 2,000 rows; a full row is well under a thousand
// characters.
inline constexpr qint64 MaxFileBytes = 64 * 1024 * 1024;
inline constexpr int MaxRows = 20000;
inline constexpr int MaxRowLength = 65536; // UTF-16 code units
inline constexpr int MaxColumnWidth = 32767;

// What the file holds, before the row texts are placed into grid cells.
struct Image
{
    QVector<int> widths; // one per column; its size is the column count
    QStringList rows; // comma text of each row, row 0 (the header) first
};

struct ParseResult
{
    Image image;
    QString problem; // empty when the bytes are a sound catalogue file; else Japanese text
    bool ok() const { return problem.isEmpty(); }
};

// Reads a whole catalogue file. Never throws and never trusts a count further than the
// bytes that follow it; any departure from the layout (short, trailing bytes, a column
// count other than 40, out-of-range counts, widths or lengths) gives a problem text.
ParseResult parse(QByteArrayView bytes);

// The file bytes of an image; parse(serialize(image)) gives the image back.
QByteArray serialize(const Image &image);

// The grid as it would be stored: its widths and each row as comma text.
Image imageOf(const StringGrid &grid);

// Replaces the grid's size, widths and every cell by the image, placing each row text by
// the grid-line rules (an empty item becomes a single blank, extra items are dropped).
void apply(const Image &image, StringGrid &grid);

// KeepAside::move (the rule every damaged file of the program's folder is kept by).
QString moveAside(const QString &path, const QString &tag, const QDateTime &when);

enum class LoadStatus {
    NoFile, // nothing at the path: the grid keeps what it has
    Loaded, // the grid now holds the file
    Damaged, // not a sound catalogue file: grid untouched, see keptAs and message
    Unreadable, // the file exists but could not be read: grid untouched, file left alone
};

struct LoadOutcome
{
    LoadStatus status = LoadStatus::NoFile;
    QString keptAs; // where a damaged file now lies; empty when it could not be moved aside
    QString message; // Japanese text for the user when status is Damaged or Unreadable
};

// Loads the catalogue file at path into the grid. A damaged file is moved aside (tag
// "damaged", stamped with when) so that the next save cannot overwrite it.
LoadOutcome load(const QString &path, StringGrid &grid, const QDateTime &when);

// Replaces the file at path by the grid's image in one step: a failure part-way (a full
// disk, a crash) leaves the previous file as it was. Throws Error with a Japanese text
// naming the file when the file cannot be written.
void save(const QString &path, const StringGrid &grid);

} // namespace CatalogueFile
