/*
 * Chooses which RINEX 3/4 observation code fills a RINEX 2.11 type and tells which systems and
 * codes the older versions can hold. The choice rests on one static table of system, type and
 * candidate codes, which rinex2Source searches in order of preference. The table and the type
 * order are built on the first call and then shared by reference, while the other functions keep
 * no state. Each type used in the table also stands in rinex2TypeOrder, and a new row has to keep
 * it so.
 */
#include "rinex/CodeMap.h"

#include <QList>

namespace Rinex {

const QList<Rinex2Mapping> &rinex2Mappings()
{
    // Code and phase of one frequency come from the same tracking mode where possible: C/A for
    // L1, P(Y) (W when encrypted) for P1/P2/L2, the civil signals for C2/C5 and the newer
    // frequencies. Pilot (Q/C) before data (I/B) before combined (X) signals.
    static const QList<Rinex2Mapping> table = {
        { 'G', "C1", "C1C" },
        { 'G', "P1", "C1W C1P C1Y" },
        { 'G', "L1", "L1C L1W L1P L1Y" },
        { 'G', "D1", "D1C D1W D1P D1Y" },
        { 'G', "S1", "S1C S1W S1P S1Y" },
        { 'G', "C2", "C2L C2X C2S C2C C2D" },
        { 'G', "P2", "C2W C2P C2Y" },
        { 'G', "L2", "L2W L2P L2Y L2L L2X L2S L2C L2D" },
        { 'G', "D2", "D2W D2P D2Y D2L D2X D2S D2C D2D" },
        { 'G', "S2", "S2W S2P S2Y S2L S2X S2S S2C S2D" },
        { 'G', "C5", "C5Q C5X C5I" },
        { 'G', "L5", "L5Q L5X L5I" },
        { 'G', "D5", "D5Q D5X D5I" },
        { 'G', "S5", "S5Q S5X S5I" },

        { 'R', "C1", "C1C" },
        { 'R', "P1", "C1P" },
        { 'R', "L1", "L1C L1P" },
        { 'R', "D1", "D1C D1P" },
        { 'R', "S1", "S1C S1P" },
        { 'R', "C2", "C2C" },
        { 'R', "P2", "C2P" },
        { 'R', "L2", "L2P L2C" },
        { 'R', "D2", "D2P D2C" },
        { 'R', "S2", "S2P S2C" },

        { 'E', "C1", "C1C C1X C1B C1A C1Z" },
        { 'E', "L1", "L1C L1X L1B L1A L1Z" },
        { 'E', "D1", "D1C D1X D1B D1A D1Z" },
        { 'E', "S1", "S1C S1X S1B S1A S1Z" },
        { 'E', "C5", "C5Q C5X C5I" },
        { 'E', "L5", "L5Q L5X L5I" },
        { 'E', "D5", "D5Q D5X D5I" },
        { 'E', "S5", "S5Q S5X S5I" },
        { 'E', "C6", "C6C C6X C6B C6A C6Z" },
        { 'E', "L6", "L6C L6X L6B L6A L6Z" },
        { 'E', "D6", "D6C D6X D6B D6A D6Z" },
        { 'E', "S6", "S6C S6X S6B S6A S6Z" },
        { 'E', "C7", "C7Q C7X C7I" },
        { 'E', "L7", "L7Q L7X L7I" },
        { 'E', "D7", "D7Q D7X D7I" },
        { 'E', "S7", "S7Q S7X S7I" },
        { 'E', "C8", "C8Q C8X C8I" },
        { 'E', "L8", "L8Q L8X L8I" },
        { 'E', "D8", "D8Q D8X D8I" },
        { 'E', "S8", "S8Q S8X S8I" },

        { 'S', "C1", "C1C" },
        { 'S', "L1", "L1C" },
        { 'S', "D1", "D1C" },
        { 'S', "S1", "S1C" },
        { 'S', "C5", "C5I C5Q C5X" },
        { 'S', "L5", "L5I L5Q L5X" },
        { 'S', "D5", "D5I D5Q D5X" },
        { 'S', "S5", "S5I S5Q S5X" },

        { 'J', "C1", "C1C" },
        { 'J', "L1", "L1C" },
        { 'J', "D1", "D1C" },
        { 'J', "S1", "S1C" },
        { 'J', "C2", "C2L C2X C2S" },
        { 'J', "L2", "L2L L2X L2S" },
        { 'J', "D2", "D2L D2X D2S" },
        { 'J', "S2", "S2L S2X S2S" },
        { 'J', "C5", "C5Q C5X C5I" },
        { 'J', "L5", "L5Q L5X L5I" },
        { 'J', "D5", "D5Q D5X D5I" },
        { 'J', "S5", "S5Q S5X S5I" },
    };
    return table;
}

// The order of codes in the table decides, not their order in `available`. For 'G' and "P1" the
// row reads "C1W C1P C1Y", so a header listing C1C, C1Y and C1W gives C1W.
QByteArray rinex2Source(char system, const QByteArray &type, const QByteArrayList &available)
{
    for (const Rinex2Mapping &m : rinex2Mappings()) {
        // Both system and type must match, since "C1" has a row of its own for several systems
        // with different candidates.
        if (m.system != system || type != m.type)
            continue;
        for (const QByteArray &code : QByteArray(m.codes).split(' ')) {
            if (available.contains(code))
                return code;
        }
    }
    // Reached when the system and type have no row, or when the header lists none of the row's
    // codes.
    return QByteArray();
}

const QByteArrayList &rinex2TypeOrder()
{
    static const QByteArrayList order = { "C1", "P1", "L1", "D1", "S1", "C2", "P2", "L2", "D2", "S2", "C5", "L5", "D5",
        "S5", "C6", "L6", "D6", "S6", "C7", "L7", "D7", "S7", "C8", "L8", "D8", "S8" };
    return order;
}

bool rinex2HoldsSystem(char system)
{
    return system == 'G' || system == 'R' || system == 'E' || system == 'S' || system == 'J';
}

bool rinex302HoldsSystem(char system)
{
    return system == 'G' || system == 'R' || system == 'E' || system == 'S' || system == 'J' || system == 'C';
}

// Splits the code into its kind (C, L, D or S) and its band with attribute, and looks the latter
// up in the system's list. "L2W" for 'G' gives "2W", which is listed; "C1I" for 'C' gives "1I",
// which is not.
bool rinex302KnowsCode(char system, const QByteArray &code)
{
    // The length is tested first, so that the indexing here and below stays within the array.
    if (code.size() != 3 || !QByteArray("CLDS").contains(code[0]))
        return false;
    const QByteArray signal = code.mid(1);
    const char *known = nullptr;
    switch (system) {
    case 'G':
        known = "1C 1S 1L 1X 1P 1W 1Y 1M 1N 2C 2D 2S 2L 2X 2P 2W 2Y 2M 2N 5I 5Q 5X";
        break;
    case 'R':
        known = "1C 1P 2C 2P 3I 3Q 3X";
        break;
    case 'E':
        known = "1A 1B 1C 1X 1Z 5I 5Q 5X 7I 7Q 7X 8I 8Q 8X 6A 6B 6C 6X 6Z";
        break;
    case 'S':
        known = "1C 5I 5Q 5X";
        break;
    case 'J':
        known = "1C 1S 1L 1X 1Z 2S 2L 2X 5I 5Q 5X 6S 6L 6X";
        break;
    case 'C':
        known = "2I 2Q 2X 7I 7Q 7X 6I 6Q 6X";
        break;
    default:
        return false;
    }
    // Codeless tracking (N) has phase, Doppler and strength but no code.
    if (signal[1] == 'N' && code[0] == 'C')
        return false;
    // The list is split so that whole entries are compared; a search in the joined string would
    // also match pieces across a blank, such as "C " in "1C 1S".
    return QByteArray(known).split(' ').contains(signal);
}

} // namespace Rinex
