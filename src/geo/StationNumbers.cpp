/*
 * Takes a text of station numbers apart, finds the station behind each one and puts it into the
 * selection grid. In add, each number passes from split to idOf to lookUp, and what lookUp finds
 * goes to SelectionMarks, which owns the choice of row and the mark. The outcome of each distinct
 * station or malformed entry is collected in an Added, from which summary later builds the user's
 * sentences without touching the grids.
 */
#include "StationNumbers.h"

#include "geo/SelectionMarks.h"
#include "geo/StationPositions.h"
#include "selection/SelectionRules.h"
#include "core/CommaText.h"
#include "core/StringGrid.h"

#include <QRegularExpression>

namespace StationNumbers {

namespace {

constexpr int SelectionNumberColumn = SelectionRules::NumberColumn;

// Full-width forms U+FF01 to U+FF5E lie 0xFEE0 above their ASCII twins, so "０" (U+FF10) becomes
// "0" (U+0030). The ideographic space U+3000 is outside that range, which is why split lists it as
// a separator itself.
QString halfWidth(const QString &text)
{
    QString out = text;
    for (QChar &c : out) {
        if (c.unicode() >= 0xFF01 && c.unicode() <= 0xFF5E)
            c = QChar(c.unicode() - 0xFEE0);
    }
    return out;
}

// Tries the names in the order given and returns the first one found in the header row, or -1 when
// the grid has none of them.
int headerColumn(const StringGrid &grid, std::initializer_list<const char16_t *> names)
{
    for (const char16_t *name : names) {
        const int c = grid.findInRow(0, QString::fromUtf16(name));
        if (c >= 0)
            return c;
    }
    return -1;
}

struct Found
{
    StationPosition station;
    QString catalogueNumber; // the number as the catalogue writes it; empty for a built-in station
};

// The station of a number: the catalogue's row (exact number first, then the same id),
// else the built-in table. Nothing when neither knows it.
std::optional<Found> lookUp(const QString &number, const QString &id, const StringGrid *catalogue)
{
    if (catalogue) {
        const int nameColumn = headerColumn(*catalogue, { u"名称" });
        const int numberColumn = headerColumn(*catalogue, { u"局番号", u"局番" });
        if (nameColumn >= 0 && numberColumn >= 0) {
            int found = -1;
            for (int r = catalogue->fixedRows(); r < catalogue->rowCount() && found < 0; ++r) {
                if (CommaText::trimControls(catalogue->cell(numberColumn, r)) == number)
                    found = r;
            }
            // The id is compared only after the whole catalogue had no exact match. Otherwise a
            // typed 950223 could stop at an earlier row whose number merely shares the id 0223.
            for (int r = catalogue->fixedRows(); r < catalogue->rowCount() && found < 0; ++r) {
                if (stationIdOf(catalogue->cell(numberColumn, r)) == id)
                    found = r;
            }
            if (found >= 0) {
                const QString name = CommaText::trimControls(catalogue->cell(nameColumn, found));
                // A catalogue row with a blank name is passed over, and the built-in table is
                // asked instead.
                if (!name.isEmpty()) {
                    StationPosition station;
                    station.id = id;
                    station.name = name;
                    station.catalogueRow = found;
                    return Found { station, CommaText::trimControls(catalogue->cell(numberColumn, found)) };
                }
            }
        }
    }
    if (const StationPosition *station = StationPositions::builtIn().find(id)) {
        StationPosition copy = *station;
        copy.catalogueRow = -1;
        return Found { copy, QString() };
    }
    return std::nullopt;
}

} // namespace

// Widening is undone before splitting, so full-width letters and digits reach idOf as ASCII.
// Skipping empty parts drops what a leading or trailing separator leaves: ", 0223 950223 " gives
// two numbers.
QStringList split(const QString &text)
{
    static const QRegularExpression separators(QStringLiteral("[\\s,、，;；\\x{3000}]+"));
    return halfWidth(text).split(separators, Qt::SkipEmptyParts);
}

// "950223" gives "0223", "021a" gives "021A", and five digits give an empty string. Upper case
// makes ids typed in different letter case compare equal in add.
QString idOf(const QString &number)
{
    static const QRegularExpression id(QStringLiteral("^[0-9A-Za-z]{4}$"));
    static const QRegularExpression catalogueNumber(QStringLiteral("^[0-9]{6}$"));
    const QString n = halfWidth(number).trimmed();
    if (id.match(n).hasMatch())
        return n.toUpper();
    if (catalogueNumber.match(n).hasMatch())
        return n.right(4);
    return {};
}

// Duplicates are recognised by id, so "0223, 950223" counts as one station and the first spelling
// is the one looked up. A null catalogue leaves the built-in table as the only source.
Added add(const QString &text, StringGrid *catalogue, StringGrid &selection)
{
    Added result;
    QStringList seen;
    for (const QString &number : split(text)) {
        const QString id = idOf(number);
        if (id.isEmpty()) {
            result.malformed << number;
            continue;
        }
        if (seen.contains(id))
            continue; // the same station twice in one paste
        seen << id;
        const std::optional<Found> found = lookUp(number, id, catalogue);
        if (!found) {
            result.unknown << number;
            continue;
        }
        const StationPosition *station = &found->station;
        // This must be asked before addMarked, which puts the station into the grid; afterwards a
        // new station could not be told from one already there.
        const bool listed = SelectionMarks::findRow(selection, *station) >= 0;
        const int row = SelectionMarks::addMarked(*station, catalogue, selection);
        // 番号 shows the catalogue's number where the catalogue has the station, else the
        // number as typed (its 6-digit form when typed so).
        if (!listed && CommaText::trimControls(selection.cell(SelectionNumberColumn, row)).size() <= 4) {
            // Reached only for a new row whose number cell holds at most four characters, so a
            // longer number already written stays. For a station the catalogue lacks, typing
            // 950223 shows 950223 and typing 0223 shows 0223.
            const QString shownNumber = !found->catalogueNumber.isEmpty() ? found->catalogueNumber
                : number.size() == 6                                      ? halfWidth(number)
                                                                          : id;
            selection.setCell(SelectionNumberColumn, row, shownNumber);
        }
        const QString shown = QStringLiteral("%1 (%2)").arg(
            station->name, CommaText::trimControls(selection.cell(SelectionNumberColumn, row)));
        (listed ? result.present : result.added) << shown;
        result.lastRow = row;
    }
    return result;
}

// Each non-empty list adds one sentence, in the order unknown, malformed, added, present, so four
// empty lists give an empty string.
QString summary(const Added &added, bool withNames)
{
    // What could not be added first: the note is one short line above the grid.
    QStringList sentences;
    if (!added.unknown.isEmpty())
        sentences << QStringLiteral("番号 %1 の電子基準点はありません。").arg(added.unknown.join(QStringLiteral("、")));
    // The note above the grid has room for the short form; its hint says it in full.
    if (!added.malformed.isEmpty() && withNames)
        sentences << QStringLiteral(
            "「%1」は観測点番号ではありません (0223 のような 4 桁か、950223 のような 6 桁で入力して下さい)。")
                         .arg(added.malformed.join(QStringLiteral("」「")));
    else if (!added.malformed.isEmpty())
        sentences << QStringLiteral("「%1」は番号ではありません (4 桁か 6 桁)。")
                         .arg(added.malformed.join(QStringLiteral("」「")));
    // "秩父 (0223) を…" with the names, "3 局を…" counted.
    const auto said = [withNames](const QStringList &list, const QString &rest) -> QString {
        // A single station is named even in the short form, since its name takes little room; from
        // two on, the short form gives the count.
        if (withNames || list.size() == 1)
            return list.join(QStringLiteral("、")) + u' ' + rest;
        return QStringLiteral("%1 局").arg(list.size()) + rest;
    };
    if (!added.added.isEmpty())
        sentences << said(added.added, QStringLiteral("を追加しました。"));
    if (!added.present.isEmpty())
        sentences << said(added.present, QStringLiteral("はすでにあります (○を付けました)。"));
    return sentences.join(u' ');
}

} // namespace StationNumbers
