#pragma once

#include "HttpTypes.h"
#include "NamePatterns.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace GsiSim {

// Misbehaviours of the GNSS data server that tests can switch on for archive GETs.
enum class FaultMode {
    None,
    Cut, // full Content-Length, about half the body, then the connection closes
    Stall, // headers and a little body, then silence on an open connection
    Trickle, // the whole body, slowly (trickleBytes every trickleMs)
    RedirectOther, // 302 to a page that is not the 404 page
    Empty, // 200 with an empty body
    RedirectLoop, // 302 back to the same address
    EndlessHeaders, // header lines that never end
    EndlessBody, // a body without length that never ends
    Reset, // connection reset right after the request
    NoAnswer, // request accepted, never answered
};

struct FaultConfig
{
    FaultMode mode = FaultMode::None;
    NamePatterns match; // empty: every archive
    int trickleMs = 50;
    int trickleBytes = 1024;

    // Whether the fault hits the archive of this name.
    bool appliesTo(const QString &archiveName) const
    {
        return mode != FaultMode::None && (match.isEmpty() || match.matches(archiveName));
    }
};

// Mode for a --fault name (cut, stall, trickle, redirect-other, empty, redirect-loop,
// endless-headers, endless-body, reset, no-answer).
std::optional<FaultMode> faultModeFromName(QStringView name);

// Every --fault name, for the usage text.
QStringList faultModeNames();

// Turns the normal answer to an archive GET into the faulty one the mode calls for.
void applyFault(const FaultConfig &config, const HttpRequest &request, HttpResponse &response);

} // namespace GsiSim
