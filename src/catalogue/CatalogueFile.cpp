/*
 * Turns the catalogue grid into the bytes of its file and back, and reads and writes that file.
 * Loading goes from bytes through parse to an Image and through apply into the grid; saving goes
 * the other way through imageOf and serialize. The Image keeps each row as one comma text, so the
 * byte layout knows nothing of cells. The grid is changed only after the whole file has parsed, so
 * a refused file leaves it as it was. A change to the layout has to be made in parse and serialize
 * together.
 */
#include "CatalogueFile.h"

#include "core/KeepAside.h"
#include "core/Error.h"
#include "core/CommaText.h"
#include "core/StringGrid.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QtEndian>

namespace CatalogueFile {

namespace {

// Walks the bytes front to back; every read first checks that the bytes are there.
class Reader
{
public:
    // Keeps a view and not a copy, so the bytes must outlive the Reader.
    explicit Reader(QByteArrayView bytes)
        : m_bytes(bytes)
    {
    }

    qsizetype left() const { return m_bytes.size() - m_pos; }

    bool readInt(qint32 &value)
    {
        // A short read leaves both value and the position as they were.
        if (left() < 4)
            return false;
        value = qFromLittleEndian<qint32>(m_bytes.data() + m_pos);
        m_pos += 4;
        return true;
    }

    // The caller has checked that 2 × length bytes are left.
    QString readText(qint32 length)
    {
        QString text(length, Qt::Uninitialized);
        // The source may lie at any alignment (a fuzzer hands in arbitrary buffers).
        qFromLittleEndian<char16_t>(m_bytes.data() + m_pos, length, text.data());
        // The position counts bytes and length counts code units, so a length of 3 moves it by 6.
        m_pos += qsizetype(length) * 2;
        return text;
    }

private:
    QByteArrayView m_bytes;
    qsizetype m_pos = 0;
};

QString truncated() { return QStringLiteral("ファイルが途中で切れています"); }

// Writes four bytes and returns the place just after them for the next write. It checks no bounds;
// the caller must have sized the buffer.
char *putInt(char *out, qint32 value)
{
    qToLittleEndian<qint32>(value, out);
    return out + 4;
}

QString nativePath(const QString &path) { return QDir::toNativeSeparators(path); }

} // namespace

ParseResult parse(QByteArrayView bytes)
{
    ParseResult result;
    if (bytes.size() > MaxFileBytes) {
        result.problem = QStringLiteral("ファイルが大きすぎます");
        return result;
    }
    Reader in(bytes);

    qint32 columns = 0;
    if (!in.readInt(columns)) {
        result.problem = truncated();
        return result;
    }
    // Checked before the count is used, so the reserve and the loop below run for exactly 40
    // columns.
    if (columns != ColumnCount) {
        result.problem = QStringLiteral("列数が %1 ではなく %2 です").arg(ColumnCount).arg(columns);
        return result;
    }
    QVector<int> widths;
    widths.reserve(columns);
    for (int c = 0; c < columns; ++c) {
        qint32 width = 0;
        if (!in.readInt(width)) {
            result.problem = truncated();
            return result;
        }
        if (width < 0 || width > MaxColumnWidth) {
            result.problem = QStringLiteral("列 %1 の幅 %2 が範囲外です").arg(c).arg(width);
            return result;
        }
        widths.append(width);
    }

    qint32 rows = 0;
    if (!in.readInt(rows)) {
        result.problem = truncated();
        return result;
    }
    // Every row record takes at least its 4-byte length, so a count the remaining bytes
    // cannot hold is known to be false before anything is allocated for it.
    if (rows < 1 || rows > MaxRows) {
        result.problem = QStringLiteral("行数 %1 が範囲外です").arg(rows);
        return result;
    }
    // With 10 bytes left, 10 / 4 gives 2, so a count of 3 is refused. This is only a lower bound;
    // the loop checks the text of each row as it comes.
    if (in.left() / 4 < rows) {
        result.problem = truncated();
        return result;
    }
    QStringList texts;
    texts.reserve(rows);
    for (int r = 0; r < rows; ++r) {
        qint32 length = 0;
        if (!in.readInt(length)) {
            result.problem = truncated();
            return result;
        }
        if (length < 0 || length > MaxRowLength) {
            result.problem = QStringLiteral("行 %1 の長さ %2 が範囲外です").arg(r).arg(length);
            return result;
        }
        // Counts whole code units: 7 bytes hold 3, so a length of 4 is refused. readText relies on
        // this check.
        if (in.left() / 2 < length) {
            result.problem = truncated();
            return result;
        }
        texts.append(in.readText(length));
    }
    // Without this test, a row count that is too low would drop the remaining rows unnoticed.
    if (in.left() != 0) {
        result.problem = QStringLiteral("最後の行の後に %1 バイトの余分なデータがあります").arg(in.left());
        return result;
    }
    // Filled only here, so a result with a problem carries an empty image.
    result.image.widths = std::move(widths);
    result.image.rows = std::move(texts);
    return result;
}

QByteArray serialize(const Image &image)
{
    // Must match the writes below to the byte, since the buffer starts uninitialised. For 40
    // columns the fixed part is 4 + 160 + 4 = 168 bytes, and a row of 3 code units adds 4 + 6 =
    // 10.
    qsizetype size = 4 + 4 * image.widths.size() + 4;
    for (const QString &row : image.rows)
        size += 4 + 2 * row.size();

    QByteArray bytes(size, Qt::Uninitialized);
    char *out = bytes.data();
    out = putInt(out, qint32(image.widths.size()));
    for (int width : image.widths)
        out = putInt(out, width);
    out = putInt(out, qint32(image.rows.size()));
    for (const QString &row : image.rows) {
        out = putInt(out, qint32(row.size()));
        qToLittleEndian<char16_t>(row.utf16(), row.size(), out);
        out += 2 * row.size();
    }
    return bytes;
}

Image imageOf(const StringGrid &grid)
{
    Image image;
    image.widths.reserve(grid.columnCount());
    for (int c = 0; c < grid.columnCount(); ++c)
        image.widths.append(grid.columnWidth(c));
    image.rows.reserve(grid.rowCount());
    for (int r = 0; r < grid.rowCount(); ++r) {
        const QStringList cells = grid.rowCells(r);
        // Only an estimate to save reallocations, as the string grows if it needs more: cells of 2
        // and 1 characters reserve 6 + 3 = 9.
        qsizetype size = cells.size() * 3;
        for (const QString &cell : cells)
            size += cell.size();
        QString text;
        text.reserve(size);
        CommaText::appendTo(cells, text);
        image.rows.append(std::move(text));
    }
    return image;
}

void apply(const Image &image, StringGrid &grid)
{
    const int columns = int(image.widths.size());
    QVector<QStringList> rows;
    rows.reserve(image.rows.size());
    for (const QString &text : image.rows) {
        // Sized beforehand, so placeInto finds a slot for each column even when the text has fewer
        // items.
        QStringList cells(columns);
        CommaText::placeInto(text, cells);
        rows.append(std::move(cells));
    }
    grid.assign(columns, image.widths, std::move(rows));
}

QString moveAside(const QString &path, const QString &tag, const QDateTime &when)
{
    return KeepAside::move(path, tag, when);
}

LoadOutcome load(const QString &path, StringGrid &grid, const QDateTime &when)
{
    LoadOutcome outcome;
    const QFileInfo info(path);
    // The outcome still has its default status here, NoFile.
    if (!info.exists())
        return outcome;

    QByteArray bytes;
    ParseResult parsed;
    QFile file(path);
    // For something that is not a file, such as a folder, open is not tried, so file has no error
    // text and the reason is supplied below.
    if (!info.isFile() || !file.open(QIODevice::ReadOnly)) {
        outcome.status = LoadStatus::Unreadable;
        const QString reason = info.isFile() ? file.errorString() : QStringLiteral("ファイルではありません");
        outcome.message = QStringLiteral("基準点一覧ファイル「%1」を読み込めませんでした（%2）。\n"
                                         "一覧は初期状態のままです。")
                              .arg(nativePath(path), reason);
        return outcome;
    }
    // Tested before readAll, so an oversized file is not taken into memory. Setting the problem by
    // hand sends it down the same damaged path as a file that parse refuses.
    if (file.size() > MaxFileBytes) {
        parsed.problem = QStringLiteral("ファイルが大きすぎます");
    } else {
        bytes = file.readAll();
        // readAll returns what it got when a read fails. Without this test a passing disk error
        // would look like a cut-off file, and a sound file would be moved aside as damaged.
        if (file.error() != QFileDevice::NoError) {
            outcome.status = LoadStatus::Unreadable;
            outcome.message = QStringLiteral("基準点一覧ファイル「%1」を読み込めませんでした（%2）。\n"
                                             "一覧は初期状態のままです。")
                                  .arg(nativePath(path), file.errorString());
            return outcome;
        }
        parsed = parse(bytes);
    }
    // Closed before moveAside, as Windows can refuse to rename a file that is still open.
    file.close();

    if (parsed.ok()) {
        apply(parsed.image, grid);
        outcome.status = LoadStatus::Loaded;
        return outcome;
    }

    outcome.status = LoadStatus::Damaged;
    outcome.keptAs = moveAside(path, QStringLiteral("damaged"), when);
    QString text = QStringLiteral("基準点一覧ファイル「%1」は壊れているため読み込めませんでした（%2）。\n")
                       .arg(nativePath(path), parsed.problem);
    if (!outcome.keptAs.isEmpty()) {
        text += QStringLiteral("壊れたファイルは「%1」として残しました。一覧は初期状態で始まります。")
                    .arg(nativePath(outcome.keptAs));
    } else {
        text += QStringLiteral("壊れたファイルを別名で残すことができませんでした。"
                               "フォルダーの書き込み権限を確認してください。"
                               "このファイルは別名で残せるまで上書きしません。");
    }
    outcome.message = text;
    return outcome;
}

void save(const QString &path, const StringGrid &grid)
{
    const QByteArray bytes = serialize(imageOf(grid));
    // QSaveFile writes to a temporary file and puts it in place of the old one in commit. Leaving
    // by a throw before that discards the temporary file.
    QSaveFile file(path);
    auto fail = [&path](const QString &reason) {
        return Error(
            QStringLiteral("基準点一覧ファイル「%1」を保存できませんでした（%2）。").arg(nativePath(path), reason));
    };
    // Unbuffered, like the settings file: every write error shows at write(), before the
    // new file can take the old one's place.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        throw fail(file.errorString());
    if (file.write(bytes) != bytes.size()) {
        // Taken before cancelWriting, which sets an error text of its own and would hide the
        // cause.
        const QString reason = file.errorString();
        file.cancelWriting();
        throw fail(reason);
    }
    if (!file.commit())
        throw fail(file.errorString());
}

} // namespace CatalogueFile
