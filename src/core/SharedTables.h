#pragma once

#include <QString>
#include <QStringList>

// The fixed tables every window relies on: the catalogue's 29 column names and the nine
// observation time windows.
namespace SharedTables {

inline constexpr int CatalogueNamedColumns = 29;
inline constexpr int TimeWindowCount = 9;

// The download mark of the selection grid and the catalogue: only this exact text counts.
inline const QString Mark = QStringLiteral("○");

// The catalogue column names in column order (full-width characters included).
const QStringList &catalogueColumnNames();

struct Rgb
{
    int red;
    int green;
    int blue;
    friend bool operator==(const Rgb &, const Rgb &) = default;
};

struct TimeWindow
{
    QString label; // e.g. "12:00:00～17:59:30" (U+FF5E)
    quint32 windowsColour; // 0x00BBGGRR
    Rgb rgb() const;
};

// Time window i (0 to 8); its index is the digit used in the archive names.
const TimeWindow &timeWindow(int index);
QString timeWindowLabel(int index);

// Converts a Windows colour value (0x00BBGGRR) to red, green, blue and back.
Rgb fromWindowsColour(quint32 value);
quint32 toWindowsColour(const Rgb &colour);

// Width in pixels of a catalogue column whose header has n characters, for a font whose
// half-em width is h: 2 × (n × h + 7).
int headerColumnWidth(int characters, int halfEm);

// Half-em width of a font of the given pixel height: half the height, rounded up.
int halfEmWidth(int pixelHeight);

} // namespace SharedTables

// The column-name list: the catalogue column names, searched with letter case ignored.
class ColumnNameList
{
public:
    ColumnNameList();
    // Position of the first name equal to text (letter case ignored), or -1.
    int indexOf(const QString &text) const;
    int size() const { return int(m_names.size()); }
    const QString &at(int i) const { return m_names.at(i); }

private:
    QStringList m_names;
};
