#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>

// The settings file SORAFUNE.dat: the selection grid's row count, the rows in use as
// comma text, then seven length-prefixed strings. Integers are 32-bit little-endian,
// text is UTF-16LE, lengths count UTF-16 code units. The layout is shared with every
// earlier release of the program, so it must stay exact to the byte.
namespace SettingsFile {

inline const QString FileName = QStringLiteral("SORAFUNE.dat");

// Ends the row records; it is also a legal row index, which the writer therefore avoids.
inline constexpr qint32 RowListEnd = 999;
// Largest selection grid the loader builds, whatever a damaged file claims.
inline constexpr int MaxGridRows = 10000;
// Empty rows kept below the last station after loading, so that stations can be added.
inline constexpr int SpareRows = 50;
// A settings file is a few megabytes at most; more than this is not read.
inline constexpr qint64 MaxFileBytes = 64 * 1024 * 1024;

enum Slot { UserId, Password, SaveFolder, Reserved1, Reserved2, Filter1, Filter2, SlotCount };

struct Contents
{
    std::optional<qint32> rowCount; // absent when the file ends before it
    QMap<qint32, QString> rows; // row index → comma text, every record as stored
    QStringList strings = QStringList(SlotCount); // always SlotCount entries
    // Why the bytes are no whole settings file (empty, cut short, or something else than
    // a settings file); empty when they are one.
    QString problem;
};

// Reads whatever the bytes hold; never fails. Damage ends the row list early (the strings
// are then empty, as for a file cut there), a record with a negative length is passed
// over, and no length is trusted beyond the bytes that are left. A file without its row
// count or without the end of its row list has a problem; strings missing after the row
// list are empty, as every release has read them.
Contents parse(const QByteArray &bytes);

// The exact bytes of the file. Rows are written in increasing order; a record for row
// RowListEnd would end the list for the reader, so callers move it first (moveOffRowListEnd).
QByteArray serialize(const Contents &contents);

// The selection grid after loading: its row count and the rows to restore there.
struct GridPlan
{
    int rowCount = 0;
    QList<QPair<int, QString>> rows; // increasing index, each inside 1 .. rowCount - 1
};

// Decides the grid's size and restored rows. The stored row count is the base when it is
// 1 to MaxGridRows (otherwise the grid's current count is, and rows up to MaxGridRows are
// still taken); a row outside 1 .. base - 1 is passed over. The count then grows only as
// far as needed to leave SpareRows empty rows below the last station (a row whose column
// 1 is not blank), so an unchanged grid keeps its size from one start to the next.
GridPlan planGrid(int currentRowCount, const Contents &contents);

// Keeps a station in row RowListEnd readable: that row and the rows in use right below it
// move one row down, as far as the first free row (or one new row at the end); a number
// cell that held the old row number follows the row. rows maps index → cells.
// Throws Error when the grid is already at MaxGridRows and full below that row.
void moveOffRowListEnd(int &rowCount, QMap<int, QStringList> &rows);

} // namespace SettingsFile
