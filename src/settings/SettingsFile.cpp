#include "SettingsFile.h"

#include "core/CommaText.h"
#include "core/Error.h"

#include <QtEndian>

#include <algorithm>

namespace {

// Reads fields from the front of the bytes; no length is trusted beyond what is left.
class Reader
{
public:
    explicit Reader(const QByteArray &bytes)
        : m_bytes(bytes)
    {
    }

    qsizetype left() const { return m_bytes.size() - m_pos; }

    // On failure neither value nor the position changes.
    bool readInt(qint32 &value)
    {
        if (left() < 4)
            return false;
        value = qFromLittleEndian<qint32>(m_bytes.constData() + m_pos);
        m_pos += 4;
        return true;
    }

    // The product is taken in 64 bits: a damaged length such as 1500000000 would overflow a 32-bit
    // int when doubled and could then seem to fit.
    bool textFits(qint32 units) const { return units >= 0 && qint64(units) * 2 <= left(); }

    // The caller has checked textFits(units).
    QString readText(qint32 units)
    {
        QString text(units, Qt::Uninitialized);
        QChar *out = text.data();
        const char *in = m_bytes.constData() + m_pos;
        for (qint32 i = 0; i < units; ++i)
            out[i] = QChar(qFromLittleEndian<quint16>(in + 2 * i));
        m_pos += 2 * qsizetype(units);
        return text;
    }

    // A length-prefixed string. Too few bytes for the length: empty, nothing consumed. A
    // length of 0 or less, or one longer than the bytes left: empty, the length consumed.
    QString readString()
    {
        qint32 units = 0;
        if (!readInt(units) || units <= 0 || !textFits(units))
            return {};
        return readText(units);
    }

private:
    // Only a reference is kept, so the bytes must outlive the reader.
    const QByteArray &m_bytes;
    qsizetype m_pos = 0;
};

void appendInt(QByteArray &out, qint32 value)
{
    char le[4];
    qToLittleEndian(value, le);
    out.append(le, 4);
}

void appendString(QByteArray &out, const QString &text)
{
    appendInt(out, qint32(text.size()));
    const qsizetype start = out.size();
    out.resize(start + 2 * text.size());
    // The pointer is taken after resize(), which may move the buffer.
    char *p = out.data() + start;
    for (QChar c : text) {
        qToLittleEndian(c.unicode(), p);
        p += 2;
    }
}

// A row with fewer than two items counts as blank, since value(1) then gives an empty string.
bool holdsStation(const QString &rowText)
{
    return !CommaText::trimControls(CommaText::read(rowText).value(1)).isEmpty();
}

} // namespace

namespace SettingsFile {

Contents parse(const QByteArray &bytes)
{
    Contents contents;
    Reader reader(bytes);
    qint32 count = 0;
    if (!reader.readInt(count)) {
        contents.problem = bytes.isEmpty() ? QStringLiteral("空のファイルです") : QStringLiteral("途中で切れています");
        return contents;
    }
    contents.rowCount = count;

    bool listEnded = false;
    for (;;) {
        qint32 index = 0;
        if (!reader.readInt(index))
            break;
        if (index == RowListEnd) {
            listEnded = true;
            break;
        }
        qint32 units = 0;
        if (!reader.readInt(units))
            break;
        if (units < 0)
            continue;
        if (!reader.textFits(units))
            break;
        QString text = reader.readText(units);
        // Only rows a grid can hold are kept, which also bounds the memory a damaged file
        // full of tiny records can claim.
        if (index >= 1 && index < MaxGridRows)
            contents.rows.insert(index, std::move(text));
    }
    // Without its terminator the row list was cut short: the strings are not there.
    if (!listEnded) {
        contents.problem = QStringLiteral("途中で切れているか、設定ファイルではありません");
        return contents;
    }
    // Strings missing at the end are empty, as every release has read them.
    for (int slot = 0; slot < SlotCount; ++slot)
        contents.strings[slot] = reader.readString();
    return contents;
}

QByteArray serialize(const Contents &contents)
{
    QByteArray out;
    // An absent count is written as 0, which planGrid rejects as a base and replaces by the grid's
    // current count.
    appendInt(out, contents.rowCount.value_or(0));
    for (auto it = contents.rows.cbegin(); it != contents.rows.cend(); ++it) {
        if (it.key() == RowListEnd)
            throw Error(QStringLiteral("選択表の%1行目は設定ファイルに書けません。").arg(RowListEnd));
        appendInt(out, it.key());
        appendString(out, it.value());
    }
    appendInt(out, RowListEnd);
    for (int slot = 0; slot < SlotCount; ++slot)
        appendString(out, contents.strings.value(slot));
    return out;
}

GridPlan planGrid(int currentRowCount, const Contents &contents)
{
    const bool countValid = contents.rowCount && *contents.rowCount >= 1 && *contents.rowCount <= MaxGridRows;
    const int base = countValid ? int(*contents.rowCount) : qBound(1, currentRowCount, MaxGridRows);
    const int bound = countValid ? base : MaxGridRows;

    GridPlan plan;
    // Row 0 is never restored, so 0 stands for "none" in both variables.
    int highest = 0;
    int lastStation = 0;
    for (auto it = contents.rows.cbegin(); it != contents.rows.cend(); ++it) {
        if (it.key() < 1 || it.key() >= bound)
            continue;
        plan.rows.append({ int(it.key()), it.value() });
        highest = int(it.key());
        if (holdsStation(it.value()))
            lastStation = highest;
    }
    // With a stored count of 100 and the last station in row 80, this gives max(100, 81, 131) =
    // 131; loading again with 131 stored gives 131 once more. The term highest + 1 matters when
    // the stored count was unusable and rows were taken beyond the base.
    plan.rowCount = std::min(MaxGridRows, std::max({ base, highest + 1, lastStation + 1 + SpareRows }));
    return plan;
}

// With rows 999 and 1000 in use and 1001 free, 1000 moves to 1001 and then 999 to 1000. The error
// is thrown before anything is changed, so both arguments are then as the caller passed them.
void moveOffRowListEnd(int &rowCount, QMap<int, QStringList> &rows)
{
    if (!rows.contains(RowListEnd))
        return;
    int free = RowListEnd + 1;
    while (free < rowCount && rows.contains(free))
        ++free;
    if (free >= rowCount) {
        if (free + 1 > MaxGridRows) {
            throw Error(QStringLiteral("選択表の%1行目以降に空き行がないため、設定ファイルを保存できません。"
                                       "不要な行を削除してから終了して下さい。")
                            .arg(RowListEnd));
        }
        rowCount = free + 1;
    }
    // Works from the bottom up, so that each row lands in a place already vacated and overwrites
    // none.
    for (int r = free - 1; r >= RowListEnd; --r) {
        QStringList cells = rows.take(r);
        if (!cells.isEmpty() && cells.first() == QString::number(r))
            cells.first() = QString::number(r + 1);
        rows.insert(r + 1, cells);
    }
}

} // namespace SettingsFile
