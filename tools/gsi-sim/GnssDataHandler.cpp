/*
 * Serves a few fixed pages and the gzip archives of known stations. handle() checks the path step
 * by step and passes a good name to archive(), which takes the bytes from the store, applies a
 * fault to matching GETs and then queues the archives likely to be asked for next. Every archive
 * path that fails a check ends in missing(), so they all get the same kind of answer. The station
 * table is held by reference and must outlive the handler.
 */
#include "GnssDataHandler.h"

#include "GsiSimCore.h"
#include "Rinex.h"
#include "StationTable.h"

namespace GsiSim {

namespace {

const QByteArray kArchiveRoot = "/data/GPS_products/";

// Checks the exact length as well, so signs and blanks that toInt() would accept are refused.
bool isDigits(const QByteArray &text, qsizetype count)
{
    if (text.size() != count)
        return false;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

} // namespace

GnssDataHandler::GnssDataHandler(GnssDataOptions options)
    : GnssDataHandler(std::move(options), StationTable::instance())
{
}

// m_store reads the cache size from m_options, not from the moved-from parameter, so m_options
// must stay declared before it.
GnssDataHandler::GnssDataHandler(GnssDataOptions options, const StationTable &table)
    : m_options(std::move(options))
    , m_table(table)
    , m_store(table, m_options.cacheBytes)
{
}

bool GnssDataHandler::accepts(const HttpRequest &request) const
{
    const QByteArray &p = request.path;
    // The whole of /data/ is claimed, so that a wrong directory also gets this service's missing
    // answer.
    return p == "/index.html" || p == "/404.htm" || p == "/moved.html" || p.startsWith("/data/");
}

HttpResponse GnssDataHandler::handle(const HttpRequest &request)
{
    const QByteArray &p = request.path;
    if (p == "/index.html") {
        return HttpResponse::html(200,
            "<html><head><title>GNSS data server</title></head><body>"
            "<h1>GNSS data server</h1><ul>"
            "<li><a href=\"/data/GPS_products/\">GPS_products</a></li>"
            "</ul></body></html>\n");
    }
    if (p == "/404.htm") {
        return HttpResponse::html(200,
            "<html><head><title>Not Found</title></head><body>"
            "<h1>Not Found</h1><p>The requested file does not exist."
            "</p></body></html>\n");
    }
    if (p == "/moved.html") {
        return HttpResponse::html(200,
            "<html><head><title>Moved</title></head><body>"
            "<p>This service has moved.</p></body></html>\n");
    }

    // /data/GPS_products/YYYY/DDD/NAME
    if (!p.startsWith(kArchiveRoot))
        return missing(request);
    // "2010/238/00012380.10o.gz" gives three parts; a path that stops at the day gives two and is
    // refused.
    const QList<QByteArray> parts = p.mid(kArchiveRoot.size()).split('/');
    if (parts.size() != 3 || !isDigits(parts[0], 4) || !isDigits(parts[1], 3))
        return missing(request);
    const QString fileName = QString::fromLatin1(parts[2]);
    const std::optional<ArchiveName> name = ArchiveName::parse(fileName);
    // The date stands both in the directories and in the name, and the two must agree.
    if (!name || !fileName.endsWith(u".gz") || name->year != parts[0].toInt() || name->dayOfYear != parts[1].toInt()
        || !m_table.find(name->station) || m_options.missing.matches(fileName)) {
        return missing(request);
    }
    return archive(request, *name);
}

HttpResponse GnssDataHandler::archive(const HttpRequest &request, const ArchiveName &name)
{
    const QString fileName = name.archiveName();
    HttpResponse response;
    response.contentType = "application/x-gzip";
    response.body = m_store.archive(name);
    // Must follow the filling of the body, whose size the cut and stall faults use. HEAD keeps the
    // normal answer.
    if (request.method == "GET" && m_options.fault.appliesTo(fileName))
        applyFault(m_options.fault, request, response);
    buildAhead(name);
    return response;
}

// A download run asks for the observation archive, then the navigation archive, station
// after station, usually in catalogue order: build those while this one is sent.
void GnssDataHandler::buildAhead(const ArchiveName &served)
{
    QList<ArchiveName> next;
    if (served.kind == 'o') {
        next.append(served);
        next.last().kind = 'n';
    }
    const qsizetype index = m_table.indexOf(served.station);
    // With the served station at index 5, this covers 6 and 7. The test of index ends the loop at
    // once for a station not in the table.
    for (qsizetype ahead = index + 1; index >= 0 && ahead <= index + 2 && ahead < m_table.size(); ++ahead) {
        ArchiveName following = served;
        following.station = m_table.stations().at(ahead).id;
        following.kind = 'o';
        next.append(following);
        following.kind = 'n';
        next.append(following);
    }
    for (const ArchiveName &name : std::as_const(next)) {
        if (!m_options.missing.matches(name.archiveName()))
            m_store.prefetch(name);
    }
}

HttpResponse GnssDataHandler::missing(const HttpRequest &request) const
{
    // A client that follows the redirect reaches /404.htm, which handle() answers with status 200.
    if (!m_options.missingAsRedirect)
        return HttpResponse::notFound();
    return HttpResponse::redirect(request.origin + "/404.htm");
}

} // namespace GsiSim
