#pragma once

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>

namespace GsiSim {

// What the survey-results service reports for one station, as display texts.
struct SurveyResult
{
    QString referenceCode; // 基準点コード (the EL code)
    QString pointName; // 点名
    QString pointNumber; // 冠字選点番号
    QString kindGrade; // 種別等級
    QString resultState; // 成果状態
    QString mapSheet; // 地形図
    QString datum; // 測地系
    QString latitude; // 緯度, e.g. 35°52′22.7620″
    QString longitude; // 経度
    QString height; // 標高 (m)
    QString geoidHeight; // ジオイド高 (m)
    QString antennaHeight; // アンテナ高 (m)
    QString planeZone; // 平面直角座標系（番号）, roman numeral
    QString planeX; // 平面直角座標系（Ｘ） (m)
    QString planeY; // 平面直角座標系（Ｙ） (m)
    QString scaleFactor; // 縮尺係数
    QString condition; // 現況状態
    QString location; // 所在地

    // Head text / value pairs in the order the service lists them; the heads are the
    // catalogue's column names.
    QList<QPair<QString, QString>> items() const;
};

// One GEONET reference station with everything the simulated endpoints publish about it.
struct Station
{
    QString id; // four-digit id used in the archive names
    QString name; // 名称, the real station name
    double latitude = 0; // degrees
    double longitude = 0; // degrees
    double ellipsoidalHeight = 0;
    double ecefX = 0;
    double ecefY = 0;
    double ecefZ = 0;
    int prefectureCode = 0; // JIS X 0401, 1..47
    QString prefecture; // 都道府県名
    QString elCode; // コード: "EL" + 11 digits
    QString number; // 局番: 6 digits ending in the id
    QString municipality; // 市町村
    QString publishedFacility; // 地理院掲載施設名
    QString confirmedFacility; // 確認施設名
    QString publishedDate; // 公開年月日, yyyy/MM/dd
    QString remarks; // 備考, usually empty
    SurveyResult survey;
    quint32 seed = 0; // per-station seed for the data generators
};

// The simulator's station catalogue, built from the GEONET rows of the embedded
// station position list.
class StationTable
{
public:
    // The table built from the embedded list; built once, on first use.
    static const StationTable &instance();

    // Builds a table from the text of a station position list (UTF-8, one station a line:
    // latitude longitude height id name; '%' starts a comment; rows whose id is not four
    // digits are skipped).
    static StationTable fromPositionList(const QByteArray &text);

    // Stations in the order of the station-list page: by prefecture code, then number.
    const QList<Station> &stations() const { return m_stations; }

    // The station with this four-character id, or nullptr.
    const Station *find(QStringView id) const;

    // Position of the station in stations(), or -1.
    qsizetype indexOf(QStringView id) const;

    qsizetype size() const { return m_stations.size(); }

private:
    QList<Station> m_stations;
    QHash<QString, qsizetype> m_byId;
};

// Stable 32-bit hash used to derive deterministic per-station and per-item values.
quint32 mixHash(quint32 a, quint32 b = 0, quint32 c = 0);

} // namespace GsiSim
