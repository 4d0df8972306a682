#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>

namespace GsiSim {

// One parsed HTTP/1.x request.
struct HttpRequest
{
    QByteArray method; // "GET", "HEAD", ...
    QByteArray target; // as sent, query included
    QByteArray path; // target without the query
    QByteArray query; // after '?', without it
    QByteArray version; // "HTTP/1.1"
    QList<QPair<QByteArray, QByteArray>> headers; // names in lower case
    QByteArray body;
    QByteArray origin; // "http://" + Host header, or the listening address

    // Value of a header (name in lower case), empty when absent.
    QByteArray header(const QByteArray &lowerName) const
    {
        for (const auto &h : headers) {
            if (h.first == lowerName)
                return h.second;
        }
        return {};
    }
};

// How a response goes out on the wire. The default sends the whole answer as fast as the
// socket drains; the fault modes use the other settings.
struct Delivery
{
    enum class Kind {
        Normal, // whole body, keep-alive as negotiated
        Truncated, // full Content-Length announced, only bodyLimit bytes sent, then `after`
        EndlessHeaders, // status line, then header lines forever
        EndlessBody, // headers without Content-Length, then body bytes forever
        Reset, // connection reset right after the request was read
        NoAnswer, // request read, nothing ever sent, socket left open
    };
    enum class After {
        Close, // close the connection (FIN) once the partial body is out
        Hold, // send nothing more and keep the connection open
    };

    Kind kind = Kind::Normal;
    qint64 bodyLimit = -1;
    After after = After::Close;
    int chunkBytes = 0; // > 0: paced, this many bytes per tick
    int intervalMs = 0; // pause between paced ticks
};

// One HTTP response as an endpoint produces it.
struct HttpResponse
{
    int status = 200;
    QByteArray contentType = "text/html";
    QList<QPair<QByteArray, QByteArray>> headers; // besides Content-Type/-Length, Connection
    QByteArray body;
    Delivery delivery;
    QByteArray note; // extra word for the request log, e.g. the fault mode

    // A small HTML page.
    static HttpResponse html(int status, const QByteArray &body)
    {
        HttpResponse r;
        r.status = status;
        r.contentType = "text/html; charset=ISO-8859-1";
        r.body = body;
        return r;
    }

    // A 302 answer pointing at location.
    static HttpResponse redirect(const QByteArray &location)
    {
        HttpResponse r = html(302,
            "<html><head><title>302 Found</title></head><body><h1>Found</h1>"
            "<p>The document has moved <a href=\""
                + location + "\">here</a>.</p></body></html>\n");
        r.headers.append({ "Location", location });
        return r;
    }

    // The plain 404 page of the server.
    static HttpResponse notFound()
    {
        return html(404,
            "<html><head><title>404 Not Found</title></head><body><h1>Not Found</h1>"
            "<p>The requested URL was not found on this server.</p></body></html>\n");
    }
};

// Reason phrase for the status codes the simulator uses.
inline QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 400:
        return "Bad Request";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    default:
        return "Unknown";
    }
}

} // namespace GsiSim
