/*
 * Maps fault names to modes and back through one table, and turns a finished answer into a faulty
 * one. applyFault() expects a response whose body is already filled in, because some modes derive
 * their cut-off point from its size. Most modes just set delivery fields for the sender to obey,
 * while the two redirects replace the whole response. The mode None is kept out of the table and
 * handled by hand in each lookup.
 */
#include "Faults.h"

namespace GsiSim {

namespace {

struct ModeName
{
    FaultMode mode;
    const char *name;
};

// A new mode needs a row here, or its name is neither listed nor recognised and its log note reads
// "none".
constexpr ModeName kModes[] = {
    { FaultMode::Cut, "cut" },
    { FaultMode::Stall, "stall" },
    { FaultMode::Trickle, "trickle" },
    { FaultMode::RedirectOther, "redirect-other" },
    { FaultMode::Empty, "empty" },
    { FaultMode::RedirectLoop, "redirect-loop" },
    { FaultMode::EndlessHeaders, "endless-headers" },
    { FaultMode::EndlessBody, "endless-body" },
    { FaultMode::Reset, "reset" },
    { FaultMode::NoAnswer, "no-answer" },
};

const char *nameOf(FaultMode mode)
{
    for (const ModeName &m : kModes) {
        if (m.mode == mode)
            return m.name;
    }
    return "none";
}

} // namespace

std::optional<FaultMode> faultModeFromName(QStringView name)
{
    if (name == u"none")
        return FaultMode::None;
    for (const ModeName &m : kModes) {
        if (name == QLatin1String(m.name))
            return m.mode;
    }
    return std::nullopt;
}

QStringList faultModeNames()
{
    QStringList names;
    for (const ModeName &m : kModes)
        names.append(QLatin1String(m.name));
    return names;
}

void applyFault(const FaultConfig &config, const HttpRequest &request, HttpResponse &response)
{
    if (config.mode == FaultMode::None)
        return;
    response.note = QByteArray("fault=") + nameOf(config.mode);
    Delivery &d = response.delivery;
    switch (config.mode) {
    case FaultMode::None:
        break;
    case FaultMode::Cut:
        d.kind = Delivery::Kind::Truncated;
        // A 1001-byte body stops after 500 bytes. The body itself stays whole.
        d.bodyLimit = response.body.size() / 2;
        d.after = Delivery::After::Close;
        break;
    case FaultMode::Stall:
        d.kind = Delivery::Kind::Truncated;
        // The smaller limit wins: 2048 bytes of a 10000-byte body, but 1500 of a 3000-byte one.
        d.bodyLimit = qMin<qint64>(2048, response.body.size() / 2);
        d.after = Delivery::After::Hold;
        break;
    case FaultMode::Trickle:
        // At least one byte per chunk, so that a zero or negative setting still moves forward.
        d.chunkBytes = qMax(1, config.trickleBytes);
        d.intervalMs = qMax(0, config.trickleMs);
        break;
    case FaultMode::RedirectOther:
        response = HttpResponse::redirect(request.origin + "/moved.html");
        // The assignment above replaced the note too, so it is set again.
        response.note = "fault=redirect-other";
        break;
    case FaultMode::Empty:
        response.body.clear();
        break;
    case FaultMode::RedirectLoop:
        response = HttpResponse::redirect(request.origin + request.target);
        response.note = "fault=redirect-loop";
        break;
    case FaultMode::EndlessHeaders:
        d.kind = Delivery::Kind::EndlessHeaders;
        d.chunkBytes = 1024;
        d.intervalMs = 10;
        break;
    case FaultMode::EndlessBody:
        d.kind = Delivery::Kind::EndlessBody;
        d.chunkBytes = 16 * 1024;
        d.intervalMs = 10;
        break;
    case FaultMode::Reset:
        d.kind = Delivery::Kind::Reset;
        break;
    case FaultMode::NoAnswer:
        d.kind = Delivery::Kind::NoAnswer;
        break;
    }
}

} // namespace GsiSim
