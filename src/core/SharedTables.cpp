/*
 * Keeps the catalogue's column names and the observation time windows as static tables, built on
 * first call and then handed out by reference, with the arithmetic for colours and column widths
 * beside them. TimeWindow::rgb() unpacks its stored colour through fromWindowsColour().
 * ColumnNameList searches its own copy of the names, so a position it returns is a catalogue
 * column index.
 */
#include "SharedTables.h"

#include "CommaText.h"

#include <array>

namespace SharedTables {

const QStringList &catalogueColumnNames()
{
    // Order matters: inserting a name shifts the positions ColumnNameList::indexOf() returns for
    // those after it.
    static const QStringList names = {
        QStringLiteral("No"),
        QStringLiteral("選択"),
        QStringLiteral("基準点コード"),
        QStringLiteral("点名"),
        QStringLiteral("冠字選点番号"),
        QStringLiteral("種別等級"),
        QStringLiteral("成果状態"),
        QStringLiteral("地形図"),
        QStringLiteral("測地系"),
        QStringLiteral("緯度"),
        QStringLiteral("経度"),
        QStringLiteral("標高"),
        QStringLiteral("ジオイド高"),
        QStringLiteral("アンテナ高"),
        QStringLiteral("平面直角座標系（番号）"),
        QStringLiteral("平面直角座標系（Ｘ）"),
        QStringLiteral("平面直角座標系（Ｙ）"),
        QStringLiteral("縮尺係数"),
        QStringLiteral("現況状態"),
        QStringLiteral("所在地"),
        QStringLiteral("都道府県名"),
        QStringLiteral("コード"),
        QStringLiteral("局番"),
        QStringLiteral("名称"),
        QStringLiteral("市町村"),
        QStringLiteral("地理院掲載施設名"),
        QStringLiteral("確認施設名"),
        QStringLiteral("公開年月日"),
        QStringLiteral("備考"),
    };
    return names;
}

const TimeWindow &timeWindow(int index)
{
    static const std::array<TimeWindow, TimeWindowCount> windows = { {
        { QStringLiteral("9:00:00～8:59:30"), 0x00FF80FF },
        { QStringLiteral("9:00:00～14:59:30"), 0x00C080FF },
        { QStringLiteral("12:00:00～17:59:30"), 0x00FF8000 },
        { QStringLiteral("15:00:00～20:59:30"), 0x00FFFF80 },
        { QStringLiteral("18:00:00～23:59:30"), 0x0080FF00 },
        { QStringLiteral("21:00:00～3:59:30"), 0x0000FF00 },
        { QStringLiteral("0:00:00～5:59:30"), 0x0080FFFF },
        { QStringLiteral("3:00:00～8:59:30"), 0x008080FF },
        { QStringLiteral("6:00:00～11:59:30"), 0x004080FF },
    } };
    // An index outside the table is clamped, so -1 gives entry 0 and 12 gives entry 8.
    return windows.at(size_t(qBound(0, index, TimeWindowCount - 1)));
}

QString timeWindowLabel(int index) { return timeWindow(index).label; }

Rgb TimeWindow::rgb() const { return fromWindowsColour(windowsColour); }

Rgb fromWindowsColour(quint32 value)
{
    // Red sits in the lowest byte: 0x00FF8000 gives red 0, green 128, blue 255.
    return { int(value & 0xFF), int((value >> 8) & 0xFF), int((value >> 16) & 0xFF) };
}

quint32 toWindowsColour(const Rgb &colour)
{
    // Components must lie within 0 to 255; a larger one would spill into the next colour's byte.
    return quint32(colour.red) | (quint32(colour.green) << 8) | (quint32(colour.blue) << 16);
}

int headerColumnWidth(int characters, int halfEm) { return 2 * (characters * halfEm + 7); }

// Adding 1 and clearing the lowest bit rounds odd heights up: 13 gives 14 / 2 = 7, while 12 gives
// 6.
int halfEmWidth(int pixelHeight) { return ((pixelHeight + 1) & ~1) / 2; }

} // namespace SharedTables

ColumnNameList::ColumnNameList()
    : m_names(SharedTables::catalogueColumnNames())
{
}

int ColumnNameList::indexOf(const QString &text) const
{
    for (int i = 0; i < m_names.size(); ++i) {
        if (CommaText::sameText(m_names.at(i), text))
            return i;
    }
    return -1;
}
