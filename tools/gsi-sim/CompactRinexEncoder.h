#pragma once

#include <QByteArray>
#include <QString>

// Compact RINEX (Hatanaka compression) of RINEX observation text, as the data centres
// serve it: RINEX 2 becomes Compact RINEX 1.0, RINEX 3 and 4 become Compact RINEX 3.0.
// Written independently of the program's decoder, so that each checks the other.
namespace GsiSim::CompactRinexEncoder {

// Second header line of the output (CRINEX PROG / DATE): program and date fields.
struct Stamp
{
    QByteArray program = "GSI-SIM";
    QByteArray date = "01-Jan-00 00:00";
};

// The compact text of a whole RINEX observation file; empty with *error set when the
// text is not a RINEX observation file this encoder understands.
QByteArray encode(const QByteArray &rinex, const Stamp &stamp = {}, QString *error = nullptr);

} // namespace GsiSim::CompactRinexEncoder
