/*
 * Builds the list of reference stations with their positions, from a table embedded in the program
 * and, where one is given, the catalogue grid. fromTable parses the text into a vector plus a hash
 * from upper-case id to vector index, and find goes through that hash. stationsWithCatalogue works
 * on a copy, so the shared built-in table never changes. Ids are compared in upper case
 * throughout, and the first entry of an id wins.
 */
#include "StationPositions.h"

#include "geo/SiteInput.h"
#include "core/CommaText.h"
#include "core/StringGrid.h"

#include <QFile>

namespace {

// Names are tried in the order given, so a grid with both 局番号 and 局番 uses 局番号. Returns -1 when row
// 0 has none of them.
int headerColumn(const StringGrid &grid, std::initializer_list<const char16_t *> names)
{
    for (const char16_t *name : names) {
        const int c = grid.findInRow(0, QString::fromUtf16(name));
        if (c >= 0)
            return c;
    }
    return -1;
}

} // namespace

// Parsed once, at the first call. If the resource cannot be opened the table stays empty, and find
// then returns nullptr for every id.
const StationPositions &StationPositions::builtIn()
{
    static const StationPositions table = [] {
        QFile file(QStringLiteral(":/geo/stations.tsv"));
        if (!file.open(QIODevice::ReadOnly))
            return StationPositions();
        return fromTable(file.readAll());
    }();
    return table;
}

StationPositions StationPositions::fromTable(const QByteArray &utf8)
{
    StationPositions table;
    for (const QString &line : QString::fromUtf8(utf8).split(u'\n', Qt::SkipEmptyParts)) {
        const QStringList f = line.split(u'\t');
        if (f.size() < 5)
            continue;
        bool latOk = false;
        bool lonOk = false;
        StationPosition s;
        s.id = f.at(0).trimmed();
        s.position = { f.at(1).toDouble(&latOk), f.at(2).toDouble(&lonOk) };
        s.name = f.at(4).trimmed();
        if (!latOk || !lonOk || s.id.isEmpty() || table.m_index.contains(s.id.toUpper()))
            continue;
        // The size before the append is the new station's index: 0 for the first. Swapping these
        // two lines would shift every lookup by one.
        table.m_index.insert(s.id.toUpper(), int(table.m_stations.size()));
        table.m_stations.append(s);
    }
    return table;
}

const StationPosition *StationPositions::find(const QString &id) const
{
    const auto it = m_index.constFind(id.trimmed().toUpper());
    return it == m_index.cend() ? nullptr : &m_stations.at(*it);
}

// 950223 gives 0223. A shorter number comes back whole, so the caller has to check for four
// characters.
QString stationIdOf(const QString &number) { return CommaText::trimControls(number).right(4).toUpper(); }

QVector<StationPosition> stationsWithCatalogue(const StationPositions &table, const StringGrid *catalogue)
{
    QVector<StationPosition> stations = table.stations();
    if (!catalogue)
        return stations;
    QHash<QString, int> index;
    for (int i = 0; i < stations.size(); ++i)
        index.insert(stations.at(i).id.toUpper(), i);

    const int nameColumn = headerColumn(*catalogue, { u"名称" });
    const int numberColumn = headerColumn(*catalogue, { u"局番号", u"局番" });
    const int latColumn = headerColumn(*catalogue, { u"緯度" });
    const int lonColumn = headerColumn(*catalogue, { u"経度" });
    // Without names or numbers no row can be matched. Missing 緯度/経度 columns are no obstacle: rows
    // then lend only name and row number.
    if (nameColumn < 0 || numberColumn < 0)
        return stations;

    for (int r = catalogue->fixedRows(); r < catalogue->rowCount(); ++r) {
        const QString name = CommaText::trimControls(catalogue->cell(nameColumn, r));
        const QString id = stationIdOf(catalogue->cell(numberColumn, r));
        if (name.isEmpty() || id.size() != 4)
            continue;
        std::optional<double> lat;
        std::optional<double> lon;
        if (latColumn >= 0 && lonColumn >= 0) {
            lat = SiteInput::parseAngle(catalogue->cell(latColumn, r));
            lon = SiteInput::parseAngle(catalogue->cell(lonColumn, r));
        }
        // Both angles must be readable and lie inside Japan; otherwise a known station keeps its
        // built-in position.
        const bool hasPosition = lat && lon && SiteInput::insideJapan({ *lat, *lon });
        const auto it = index.constFind(id);
        if (it == index.cend() && !hasPosition)
            continue; // nowhere to put it on the map
        if (it == index.cend()) {
            index.insert(id, int(stations.size()));
            stations.append(StationPosition { id, name, { *lat, *lon }, r, true });
            continue;
        }
        StationPosition &s = stations[*it];
        if (s.catalogueRow >= 0)
            continue; // the first catalogue row of an id wins, as the name search does
        s.name = name;
        s.catalogueRow = r;
        if (hasPosition) {
            s.position = { *lat, *lon };
            s.fromCatalogue = true;
        }
    }
    return stations;
}
