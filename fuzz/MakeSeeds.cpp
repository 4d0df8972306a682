// Writes the seed corpus of every fuzz target into <folder>/<target>/: small, valid inputs
// made with the program's own writers, so that the fuzzers start from the real formats.
//   fuzz_seeds <folder>
#include "catalogue/CatalogueFile.h"
#include "../tests/support/GzipMember.h"
#include "settings/SettingsFile.h"
#include "core/CommaText.h"
#include "core/SharedTables.h"

#include <QDir>
#include <QFile>
#include <QStringEncoder>
#include <QtEndian>

#include <cstdio>

#include <zlib.h>

namespace {

// Builds small inputs in memory and writes each as its own file in a folder named after its
// target. main() stores the corpus folder in g_root, which put() reads, and then calls one builder
// per target; each builder ends in a chain of put() calls that stops at the first failed write.
// Text for the comma text and datum view targets passes through utf8Input() or utf16Input(), pages
// from stationListPage() through shiftJis(), and settings and catalogue files through their own
// serializers.
QString g_root;

// An existing file is replaced, so the program can be run again on the same folder. A folder that
// can't be made shows up as a failed open, and a short write counts as failure too.
bool put(const QString &target, const QString &name, const QByteArray &bytes)
{
    const QString folder = g_root + u'/' + target;
    QDir().mkpath(folder);
    QFile file(folder + u'/' + name);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
        return false;
    }
    return true;
}

// Text inputs: a leading '0' selects UTF-8, a leading '1' UTF-16LE (see FuzzInput.h).
QByteArray utf8Input(const QString &text) { return '0' + text.toUtf8(); }

QByteArray utf16Input(const QString &text)
{
    // Filling with '1' sets the selector, and the text then overwrites all bytes but the first.
    // "ab" has size 2 and gives five bytes: 31 61 00 62 00.
    QByteArray bytes(1 + 2 * text.size(), '1');
    qToLittleEndian<char16_t>(text.utf16(), text.size(), bytes.data() + 1);
    return bytes;
}

QByteArray shiftJis(const QString &text)
{
    QStringEncoder encoder("Shift_JIS");
    return encoder.encode(text);
}

QStringList stationRow(int number, const QString &name, const QString &code)
{
    QStringList cells(40);
    cells[0] = QString::number(number);
    cells[3] = name;
    cells[11] = QStringLiteral("25.4");
    cells[20] = QStringLiteral("茨城県");
    cells[21] = code;
    cells[22] = QStringLiteral("0012");
    cells[23] = name;
    cells[28] = QStringLiteral("備考 \"あり\", 2");
    return cells;
}

bool commaText()
{
    // Covers the cases of quoting: full-width text, an inner comma, blank and quote, an
    // ideographic space, an empty item and a lone blank. The last two differ in the text, yet both
    // end up as one blank when placed in a cell.
    const QString row = CommaText::write({ QStringLiteral("1"), QStringLiteral("つくば１"), QStringLiteral("940001"),
        QStringLiteral("○"), QStringLiteral("東京,千葉"), QStringLiteral("12 3"), QStringLiteral("a\"b"),
        QStringLiteral("東京　千葉"), QString(), QStringLiteral(" ") });
    // The row goes out in both encodings to reach both ways of reading. The target splits its text
    // at U+0000, so the last seed gives three items: "a", "b,c" and an empty one.
    return put(u"commatext"_qs, u"row-utf8"_qs, utf8Input(row))
        && put(u"commatext"_qs, u"row-utf16"_qs, utf16Input(row))
        && put(u"commatext"_qs, u"separators"_qs, utf8Input(QStringLiteral("  a,b, \"c\"\"d\" e,,\t\"unclosed")))
        && put(
            u"commatext"_qs, u"items"_qs, utf8Input(QStringLiteral("a") + QChar(0) + QStringLiteral("b,c") + QChar(0)));
}

bool settingsFile()
{
    SettingsFile::Contents contents;
    contents.rowCount = 101;
    contents.rows.insert(2,
        CommaText::write({ QStringLiteral("2"), QStringLiteral("相馬"), QStringLiteral("940001"), QStringLiteral("○"),
            QStringLiteral("-12.5"), QStringLiteral("34.1") }));
    contents.rows.insert(5, CommaText::write({ QStringLiteral("5"), QStringLiteral(" "), QStringLiteral(" ") }));
    contents.strings[SettingsFile::UserId] = QStringLiteral("surveyor");
    contents.strings[SettingsFile::Password] = QStringLiteral("plain8ch");
    contents.strings[SettingsFile::SaveFolder] = QStringLiteral("C:\\GPS\\観測");
    contents.strings[SettingsFile::Filter1] = QStringLiteral("茨城県 栃木県");
    contents.strings[SettingsFile::Filter2] = QStringLiteral("東京都");
    const QByteArray whole = SettingsFile::serialize(contents);

    SettingsFile::Contents empty;
    empty.rowCount = 101;
    // Cutting 9 bytes off the end gives a file that stops short of what serialize() wrote. The
    // password seed changes a copy, so empty itself stays without strings.
    return put(u"settingsfile"_qs, u"stations"_qs, whole)
        && put(u"settingsfile"_qs, u"cut-in-strings"_qs, whole.left(whole.size() - 9))
        && put(u"settingsfile"_qs, u"empty-grid"_qs, SettingsFile::serialize(empty))
        && put(u"settingsfile"_qs, u"base64-password"_qs, [&] {
               SettingsFile::Contents c = empty;
               c.strings[SettingsFile::Password]
                   = QStringLiteral("AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA");
               return SettingsFile::serialize(c);
           }());
}

bool catalogueFile()
{
    CatalogueFile::Image image;
    image.widths = QVector<int>(CatalogueFile::ColumnCount, 64);
    QStringList header = SharedTables::catalogueColumnNames();
    while (header.size() < CatalogueFile::ColumnCount)
        header.append(QString());
    image.rows.append(CommaText::write(header));
    image.rows.append(CommaText::write(stationRow(1, QStringLiteral("つくば１"), QStringLiteral("EL05339492101"))));
    image.rows.append(CommaText::write(stationRow(2, QStringLiteral("相馬"), QStringLiteral("EL05640703001"))));
    // An empty text as the last row makes the reader handle a row of length zero; the file holds
    // four rows with the header.
    image.rows.append(QString());

    CatalogueFile::Image small;
    small.widths = QVector<int>(CatalogueFile::ColumnCount, 7);
    small.rows = QStringList { QStringLiteral("No,選択") };
    return put(u"cataloguefile"_qs, u"three-stations"_qs, CatalogueFile::serialize(image))
        && put(u"cataloguefile"_qs, u"header-only"_qs, CatalogueFile::serialize(small));
}

QString stationListPage(bool nbsp, bool missingClose)
{
    QString page = QStringLiteral("<!DOCTYPE html>\r\n<html><head><title>電子基準点一覧</title></head>\r\n"
                                  "<body>\r\n<table>\r\n<tr>\r\n");
    const QStringList heads = { QStringLiteral("都道府県名"), QStringLiteral("コード"), QStringLiteral("局番"),
        QStringLiteral("名称"), QStringLiteral("市町村"), QStringLiteral("地理院掲載施設名"),
        QStringLiteral("確認施設名"), QStringLiteral("公開年月日"), QStringLiteral("備考") };
    for (const QString &h : heads)
        page += QStringLiteral("<th>") + h + QStringLiteral("</th>\r\n");
    page += QStringLiteral("</tr>\r\n<tr>\r\n");
    // Each call closes its row and opens the next, so the tr tag opened before the first call and
    // the one closed after the last call balance.
    const auto row = [&](const QString &code, const QString &number, const QString &name) {
        page += QStringLiteral("<td>茨城県</td>\r\n<td>") + code + QStringLiteral("</td>\r\n<td align=\"right\">")
            + number + QStringLiteral("</td>\r\n<td class=\"hpb-cnt-tb-cell1\">") + name
            + (missingClose ? QString() : QStringLiteral("</td>")) + QStringLiteral("\r\n<td>つくば市</td>\r\n")
            + QStringLiteral("<td>") + (nbsp ? QStringLiteral("&#160;") : QStringLiteral("国土地理院"))
            + QStringLiteral("</td>\r\n<td>&#160;</td>\r\n<td>1996/04/01</td>\r\n<td>～</td>\r\n</tr>\r\n<tr>\r\n");
    };
    row(QStringLiteral("EL05339492101"), QStringLiteral("0012"), QStringLiteral("つくば１"));
    row(QStringLiteral("EL05640703001"), QStringLiteral("0001"), QStringLiteral("相馬"));
    page += QStringLiteral("</tr>\r\n</table>\r\n</body>\r\n</html>\r\n");
    return page;
}

bool stationList()
{
    // Replacing line ends works after encoding because the bytes of CR and LF do not occur as
    // second bytes in Shift_JIS. The last seed is raw bytes, so it does not depend on the encoder.
    return put(u"stationlist"_qs, u"page"_qs, shiftJis(stationListPage(false, false)))
        && put(u"stationlist"_qs, u"nbsp"_qs, shiftJis(stationListPage(true, false)))
        && put(u"stationlist"_qs, u"missing-close-lf"_qs, shiftJis(stationListPage(false, true)).replace("\r\n", "\n"))
        && put(u"stationlist"_qs, u"windows-bytes"_qs,
            QByteArray("x\r\n<th>\x93\x73\x93\xb9\x95\x7b\x8c\xa7\x96\xbc</th>\r\n"
                       "\x80\xa0\xfd\xfe\xff\x81\x80\x87\x40\xed\x40\xfa\x40\xb1\r\n"));
}

bool datumView()
{
    const QString frame = QStringLiteral(
        "<DIV id=DatumView><TABLE class=DatumViewTable>\r\n<TBODY>\r\n"
        "<TR><TD class=DatumViewHeadMenu colSpan=2>基準点成果情報</TD></TR>\r\n<TR>\r\n"
        "<TD class=DatumViewHead>点名</TD>\r\n<TD class=DatumViewBody> つくば１ </TD>\r\n</TR>\r\n<TR>\r\n"
        "<TD class=DatumViewHead>緯度</TD>\r\n<TD class=DatumViewBody>36°06′20.1234″</TD>\r\n</TR>\r\n<TR>\r\n"
        "<TD class=DatumViewHead>平面直角座標系（Ｘ）</TD>\r\n<TD class=DatumViewBody>5936.123</TD>\r\n</TR>\r\n"
        "<TR><TD class=DatumViewHeadMenu colSpan=2>現況</TD></TR>\r\n<TR>\r\n"
        "<TD class=DatumViewHead>no</TD>\r\n<TD class=DatumViewBody>7</TD>\r\n"
        "</TR></TBODY></TABLE></DIV>\r\n");
    // The last seed has a bare CR in the head cell and a bare LF in the body cell, where the frame
    // has line ends between tags only.
    return put(u"datumview"_qs, u"frame-utf8"_qs, utf8Input(frame))
        && put(u"datumview"_qs, u"frame-utf16"_qs, utf16Input(frame))
        && put(u"datumview"_qs, u"lone-cr"_qs,
            utf8Input(QStringLiteral("DatumViewHead>標高\rx</TD>\r\nDatumViewBody>1\n2</TD>\r\nDatumView")));
}

bool gzipArchives()
{
    // Cutting at byte 40 gives two gzip members that unpack to the same text in sequence. The
    // control bytes need the explicit length 2: without it QByteArray would stop at the zero in
    // the last pair and leave it empty.
    const QByteArray rinex
        = QByteArrayLiteral("     2.11           OBSERVATION DATA    G (GPS)             RINEX VERSION / TYPE\n"
                            "0001                                                        MARKER NAME\n"
                            "                                                            END OF HEADER\n");
    // As archive bytes, and as content (two control bytes: level, member split).
    return put(u"gzip"_qs, u"archive"_qs, gzipMember(rinex))
        && put(u"gzip"_qs, u"two-members"_qs, gzipMember(rinex.left(40)) + gzipMember(rinex.mid(40)))
        && put(u"gzip"_qs, u"content"_qs, QByteArray("\x06\x80", 2) + rinex)
        && put(u"gzip"_qs, u"stored"_qs, QByteArray("\x00\x10", 2) + rinex.left(100));
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seeds <corpus folder>\n");
        return 2;
    }
    g_root = QString::fromLocal8Bit(argv[1]);
    // The chain stops at the first builder that fails, so the folders of later targets may be
    // missing or old.
    const bool ok = commaText() && settingsFile() && catalogueFile() && stationList() && datumView() && gzipArchives();
    return ok ? 0 : 1;
}
