/*
 * Builds an HTML table of stations in code page 932, with deliberate defects or padding chosen by
 * the variant. The text is first assembled as Unicode in three parts, then each part is encoded
 * once and the encoded rows are joined, so repeating them for the big page costs no further
 * conversion. The HTML text and the big page's row count are both derived from those final bytes,
 * which keeps them in step with what is served.
 */
#include "StationListPage.h"

#include "CodePage932.h"
#include "StationTable.h"

#include <algorithm>

namespace GsiSim {

namespace {

constexpr qsizetype kBigPageBytes = 10 * 1024 * 1024;

struct VariantName
{
    PageVariant variant;
    const char *name;
};

// Serves lookups in both directions; a variant left out here can be neither parsed from a name nor
// listed.
constexpr VariantName kVariantNames[] = {
    { PageVariant::Normal, "normal" },
    { PageVariant::Nbsp, "nbsp" },
    { PageVariant::MissingClose, "missing-close" },
    { PageVariant::NoHeader, "no-header" },
    { PageVariant::HeaderKyokubangou, "header-kyokubangou" },
    { PageVariant::Empty, "empty" },
    { PageVariant::Big, "big" },
};

// The page cut into the text before the rows, one text per station row (its nine cell
// lines) and the text after the table.
struct PageParts
{
    QString head;
    QStringList rows;
    QString tail;
};

const QString kCrLf = QStringLiteral("\r\n");
// Closes one row and opens the next, so the head ends with it and the first station's cells land
// in an open row.
const QString kRowBreak = QStringLiteral("</tr>\r\n<tr>\r\n");
const QString kTableEnd = QStringLiteral("</tr>\r\n</table>\r\n");

// Empty text becomes a non-breaking space entity, so a cell is never blank. The text goes in
// unescaped and must already be valid HTML.
QString cell(const QString &openTag, const QString &text, bool close = true)
{
    return openTag + (text.isEmpty() ? QStringLiteral("&#160;") : text) + (close ? QStringLiteral("</td>") : QString())
        + kCrLf;
}

PageParts buildParts(const StationTable &table, PageVariant variant, int stationLimit)
{
    PageParts parts;
    QString &h = parts.head;
    h += QStringLiteral("<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">\r\n"
                        "<html lang=\"ja\">\r\n"
                        "<head>\r\n"
                        "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=Shift_JIS\">\r\n"
                        "<meta http-equiv=\"Content-Style-Type\" content=\"text/css\">\r\n"
                        "<title>電子基準点一覧表</title>\r\n"
                        "</head>\r\n"
                        "<body>\r\n"
                        "<div id=\"main\">\r\n"
                        "<h1>電子基準点一覧表</h1>\r\n"
                        "<p>国土地理院が設置・運用している電子基準点の一覧です。"
                        "観測データは毎日０時～24時（日本時間９時～翌９時）の分を提供しています。</p>\r\n"
                        "<table border=\"1\" cellspacing=\"0\" class=\"hpb-cnt-tb1\">\r\n"
                        "<tr>\r\n");
    QStringList heads = { QStringLiteral("都道府県名"), QStringLiteral("コード"), QStringLiteral("局番"),
        QStringLiteral("名称"), QStringLiteral("市町村"), QStringLiteral("地理院掲載施設名"),
        QStringLiteral("確認施設名"), QStringLiteral("公開年月日"), QStringLiteral("備考") };
    // Only the first heading's wording changes; the column count and the station rows stay as in
    // the normal page.
    if (variant == PageVariant::NoHeader)
        heads[0] = QStringLiteral("都道府県");
    if (variant == PageVariant::HeaderKyokubangou)
        heads[2] = QStringLiteral("局番号");
    for (const QString &head : heads)
        h += QStringLiteral("<th>") + head + QStringLiteral("</th>") + kCrLf;
    h += kRowBreak;

    const QList<Station> &stations = table.stations();
    // A negative limit means all stations, 0 means none, and a limit above the table size is cut
    // to that size.
    const qsizetype count = stationLimit < 0 ? stations.size() : std::min<qsizetype>(stationLimit, stations.size());
    // The third row, or the last one in a shorter list: 2 stations give index 1. With no stations
    // it is -1, which the loop never reaches.
    const qsizetype unclosedRow = std::min<qsizetype>(2, count - 1);
    const QString td = QStringLiteral("<td>");
    // Used for the number cell alone, once per row; stationRowCount() counts this exact tag, so a
    // change here must be made there too.
    const QString tdRight = QStringLiteral("<td align=\"right\">");
    const QString tdName = QStringLiteral("<td class=\"hpb-cnt-tb-cell1\">");
    for (qsizetype i = 0; i < count; ++i) {
        const Station &s = stations.at(i);
        const bool nbsp = variant == PageVariant::Nbsp;
        QString row;
        row += cell(td, s.prefecture);
        row += cell(td, s.elCode);
        row += cell(tdRight, s.number);
        row += cell(tdName, s.name, !(variant == PageVariant::MissingClose && i == unclosedRow));
        // The three moduli blank different columns at different intervals: municipality in rows 1,
        // 6, 11, confirmed facility in rows 2, 9, 16, date in rows 3, 14, 25, counting from 0.
        row += cell(td, nbsp && i % 5 == 1 ? QString() : s.municipality);
        row += cell(td, s.publishedFacility);
        row += cell(td, nbsp && i % 7 == 2 ? QString() : s.confirmedFacility);
        row += cell(td, nbsp && i % 11 == 3 ? QString() : s.publishedDate);
        row += cell(td, s.remarks);
        parts.rows.append(row);
    }

    parts.tail = QStringLiteral("<p class=\"note\">※公開年月日は観測データの提供を始めた日です。</p>\r\n"
                                "</div>\r\n"
                                "<address>国土地理院 測地観測センター</address>\r\n"
                                "</body>\r\n"
                                "</html>\r\n");
    return parts;
}

// Row texts to write: the station rows, or for the big page as many rounds of them as
// reach the target size.
qsizetype rowsToWrite(const PageParts &parts, PageVariant variant, qsizetype rowBytes)
{
    if (variant != PageVariant::Big || parts.rows.isEmpty() || rowBytes <= 0)
        return parts.rows.size();
    // Rounds up to whole passes over the list: with 300,000 bytes per pass, 35 passes give
    // 10,500,000 bytes, just over the 10,485,760 wanted.
    const qsizetype rounds = (kBigPageBytes + rowBytes - 1) / rowBytes;
    return rounds * parts.rows.size();
}

} // namespace

std::optional<PageVariant> pageVariantFromName(QStringView name)
{
    for (const VariantName &v : kVariantNames) {
        if (name == QLatin1String(v.name))
            return v.variant;
    }
    return std::nullopt;
}

QStringList pageVariantNames()
{
    QStringList names;
    for (const VariantName &v : kVariantNames)
        names.append(QLatin1String(v.name));
    return names;
}

QString stationListHtml(const StationTable &table, PageVariant variant, int stationLimit)
{
    // Going through the encoded bytes shows characters as the code page carries them, including
    // any it had to replace.
    return CodePage932::decode(stationListBytes(table, variant, stationLimit));
}

QByteArray stationListBytes(const StationTable &table, PageVariant variant, int stationLimit)
{
    // This variant is zero bytes, not a page with an empty table.
    if (variant == PageVariant::Empty)
        return {};
    const PageParts parts = buildParts(table, variant, stationLimit);
    QList<QByteArray> rows;
    rows.reserve(parts.rows.size());
    qsizetype rowBytes = 0;
    for (const QString &row : parts.rows) {
        // The row break is encoded along with the row, so rowBytes measures what one pass really
        // adds to the page.
        rows.append(CodePage932::encode(row + kRowBreak));
        rowBytes += rows.constLast().size();
    }
    const qsizetype total = rowsToWrite(parts, variant, rowBytes);
    const QByteArray rowBreak = CodePage932::encode(kRowBreak);
    const QByteArray tableEnd = CodePage932::encode(kTableEnd);

    QByteArray page = CodePage932::encode(parts.head);
    // The divisor is kept at 1 or more because the list may have no rows.
    page.reserve(page.size() + (total / qMax<qsizetype>(1, rows.size()) + 1) * rowBytes + 1024);
    for (qsizetype i = 0; i < total; ++i) {
        const QByteArray &row = rows.at(i % rows.size());
        if (i + 1 < total) {
            page += row;
        } else {
            // The last row drops its trailing break and takes the table end instead, otherwise an
            // empty row would stay open.
            page.append(row.constData(), row.size() - rowBreak.size());
            page += tableEnd;
        }
    }
    if (total == 0) {
        // A header without stations still closes its table the usual way.
        page.chop(rowBreak.size());
        page += tableEnd;
    }
    page += CodePage932::encode(parts.tail);
    return page;
}

int stationRowCount(const StationTable &table, PageVariant variant, int stationLimit)
{
    if (variant == PageVariant::Empty)
        return 0;
    const qsizetype stations = stationLimit < 0 ? table.size() : std::min<qsizetype>(stationLimit, table.size());
    if (variant != PageVariant::Big)
        return int(stations);
    // Repetition depends on encoded sizes, so the whole page is built and its number cells
    // counted; this is costly for repeated calls.
    return int(stationListBytes(table, variant, stationLimit).count("<td align=\"right\">"));
}

} // namespace GsiSim
