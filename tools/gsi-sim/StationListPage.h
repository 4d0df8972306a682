#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace GsiSim {

class StationTable;

// Shapes of the station-list page, for exercising the importer.
enum class PageVariant {
    Normal, // the page as published
    Nbsp, // several cells hold only "&#160;"
    MissingClose, // one station cell lacks its "</td>"
    NoHeader, // no line names 都道府県名
    HeaderKyokubangou, // the third header cell reads 局番号
    Empty, // an empty body
    Big, // the station rows repeated to about 10 MB
};

// Variant for a --page-variant name (normal, nbsp, missing-close, no-header,
// header-kyokubangou, empty, big).
std::optional<PageVariant> pageVariantFromName(QStringView name);

// All names accepted by pageVariantFromName, for the usage text.
QStringList pageVariantNames();

// The page as text with CR LF line ends; stationLimit < 0 lists every station.
QString stationListHtml(const StationTable &table, PageVariant variant, int stationLimit = -1);

// The page as served: encoded in Shift_JIS as Windows writes it (code page 932).
QByteArray stationListBytes(const StationTable &table, PageVariant variant, int stationLimit = -1);

// Number of station rows a page of this variant carries, e.g. to check an import.
int stationRowCount(const StationTable &table, PageVariant variant, int stationLimit = -1);

} // namespace GsiSim
