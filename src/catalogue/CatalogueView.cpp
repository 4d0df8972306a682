#include "CatalogueView.h"

#include "core/CommaText.h"
#include "core/Error.h"
#include "core/SharedTables.h"
#include "core/StringGrid.h"

namespace CatalogueView {

namespace {

const QString NameHeader = QStringLiteral("名称");
const QString NoColumn = QStringLiteral("無し");
using SharedTables::Mark;

constexpr int SelectionNameColumn = 1;
constexpr int CatalogueMarkColumn = 1;

// The row after the last selection row whose name is not blank, or the first station row.
int rowAfterLastNamed(const StringGrid &selection)
{
    for (int r = selection.rowCount() - 1; r >= selection.fixedRows(); --r) {
        if (!CommaText::trimControls(selection.cell(SelectionNameColumn, r)).isEmpty())
            return r + 1;
    }
    return selection.fixedRows();
}

} // namespace

QStringList filterWords(const QString &boxText)
{
    QString text = CommaText::trimControls(boxText);
    for (QChar &c : text) {
        if (c == u'、' || c == u'-' || c == u'－')
            c = u',';
    }
    return CommaText::read(text);
}

bool applyFilter(StringGrid &catalogue, int prefectureColumn, const QStringList &words)
{
    if (words.isEmpty())
        return false;
    for (int r = catalogue.fixedRows(); r < catalogue.rowCount(); ++r) {
        const QString prefecture = catalogue.cell(prefectureColumn, r);
        bool matched = false;
        for (const QString &word : words) {
            if (!word.isEmpty() && prefecture.contains(word, Qt::CaseSensitive)) {
                matched = true;
                break;
            }
        }
        catalogue.setRowHidden(r, !matched);
    }
    return true;
}

void showAll(StringGrid &catalogue)
{
    for (int r = 0; r < catalogue.rowCount(); ++r)
        catalogue.setRowHidden(r, false);
}

const QStringList &copyMapping()
{
    static const QStringList items = CommaText::read(
        QStringLiteral("無し,名称,局番号,無し,平面直角座標系（Ｘ）,平面直角座標系（Ｙ）,標高,緯度,経度,ジオイド高"));
    return items;
}

int copyToSelection(StringGrid &catalogue, int catalogueRow, StringGrid &selection)
{
    const int nameColumn = catalogue.findInRow(0, NameHeader);
    if (nameColumn < 0) {
        throw Error(QStringLiteral("一覧の見出し行に「名称」の列がないため、基準点を基本にコピーできません。"
                                   "基準点データ読込で一覧を作り直してください。"));
    }
    const QString name = catalogue.cell(nameColumn, catalogueRow);
    // An empty catalogue row names no station; copying it would only mark an empty row.
    if (catalogueRow < catalogue.fixedRows() || CommaText::trimControls(name).isEmpty())
        return -1;

    // The header row is never a target, even for a station that happens to share its text.
    int target = -1;
    for (int r = selection.fixedRows(); r < selection.rowCount(); ++r) {
        if (CommaText::sameText(selection.cell(SelectionNameColumn, r), name)) {
            target = r;
            break;
        }
    }
    if (target < 0) {
        target = rowAfterLastNamed(selection);
        if (target >= selection.rowCount()) {
            // A full grid grows rather than dropping the station the user asked for.
            selection.setRowCount(target + 1);
            selection.setCell(0, target, QString::number(target));
        }
    }

    const QStringList &mapping = copyMapping();
    for (int i = 1; i < mapping.size(); ++i) {
        // "無し" stands for "not copied": the download mark in particular is the user's.
        if (mapping.at(i) == NoColumn)
            continue;
        const int column = catalogue.findInRow(0, mapping.at(i));
        if (column > 0)
            selection.setCell(i, target, catalogue.cell(column, catalogueRow));
    }
    catalogue.setCell(CatalogueMarkColumn, catalogueRow, Mark);
    return target;
}

} // namespace CatalogueView
