#pragma once

#include <QByteArrayList>

namespace Rinex {

// One two-character observation type of RINEX 2.11 and, per satellite system, the RINEX 3/4
// codes that fill it, best first. For each system the first code its header lists is taken
// for the whole file, so that a column never switches between signals from epoch to epoch.
struct Rinex2Mapping
{
    char system;
    const char *type; // "C1"
    const char *codes; // "C1C" or several, space separated, in priority order
};

// The whole table, in the order the 2.11 types are written.
const QList<Rinex2Mapping> &rinex2Mappings();

// The code of `available` (a system's RINEX 3/4 codes, as its header lists them) that fills
// the 2.11 type `type` for `system`, or an empty array when none does.
QByteArray rinex2Source(char system, const QByteArray &type, const QByteArrayList &available);

// The order of the 2.11 types in "# / TYPES OF OBSERV".
const QByteArrayList &rinex2TypeOrder();

// Satellite systems a 2.11 observation file can hold: GPS, GLONASS, Galileo, SBAS, and QZSS
// written as "J" as the RINEX 2 files of GSI and others do.
bool rinex2HoldsSystem(char system);

// Whether RINEX 3.02 knows this satellite system and this observation code of it.
bool rinex302HoldsSystem(char system);
bool rinex302KnowsCode(char system, const QByteArray &code);

} // namespace Rinex
