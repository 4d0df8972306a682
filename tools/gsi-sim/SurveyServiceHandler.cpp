/*
 * Answers the requests below /datums/ with embedded pages, a station search and a login check.
 * handle() picks the answer from the path after the root; page() writes settings into the page
 * text, while search() checks the query fields, finds the station by its EL code and renders it
 * with resultTable(). The options, filled from the command line, fix the accepted request id and
 * account and can silence the search. The code index points into the station table, which must
 * therefore outlive the handler.
 */
#include "SurveyServiceHandler.h"

#include "StationTable.h"

#include <QCommandLineParser>
#include <QFile>
#include <QUrlQuery>

namespace GsiSim {

namespace {

const QByteArray Root = "/datums/";

QByteArray escapeHtml(const QString &text) { return text.toHtmlEscaped().toUtf8(); }

// A query or form body split into its decoded keys and values ('+' as a blank, as forms send it).
QUrlQuery formFields(QByteArray encoded)
{
    // This has to happen before percent-decoding: a real plus arrives as %2B and is not touched
    // here, so "a+b%2Bc" ends up as "a b+c".
    encoded.replace('+', ' ');
    return QUrlQuery(QString::fromUtf8(encoded));
}

// A key that is absent reads as an empty string, and a repeated key yields its first value.
QString field(const QUrlQuery &query, const QString &key) { return query.queryItemValue(key, QUrl::FullyDecoded); }

} // namespace

void SurveyServiceOptions::addOptions(QCommandLineParser &parser)
{
    // Taking the defaults from a fresh options object keeps the help text and parser in step with
    // the struct. The delay is the exception: its "0" is written out below and has to follow
    // answerDelayMs by hand.
    const SurveyServiceOptions defaults;
    parser.addOptions({
        { QStringLiteral("request-id"),
            QStringLiteral("Request identifier (SID) the survey-results service expects in every search."),
            QStringLiteral("ID"), QString::fromLatin1(defaults.requestId) },
        { QStringLiteral("user"), QStringLiteral("User id the survey-results service's login accepts."),
            QStringLiteral("USER"), defaults.user },
        { QStringLiteral("password"), QStringLiteral("Password the survey-results service's login accepts."),
            QStringLiteral("PASSWORD"), defaults.password },
        { QStringLiteral("survey-delay-ms"),
            QStringLiteral("Hold every survey search answer back this long before the page shows it."),
            QStringLiteral("MS"), QStringLiteral("0") },
        { QStringLiteral("survey-no-answer"), QStringLiteral("Never answer survey searches.") },
    });
}

// Fields are stored before the delay is checked, so after a false return the options are partly
// overwritten and only the error text is meaningful.
bool SurveyServiceOptions::fromParser(const QCommandLineParser &parser, SurveyServiceOptions *options, QString *error)
{
    options->requestId = parser.value(QStringLiteral("request-id")).toLatin1();
    options->user = parser.value(QStringLiteral("user"));
    options->password = parser.value(QStringLiteral("password"));
    bool ok = false;
    options->answerDelayMs = parser.value(QStringLiteral("survey-delay-ms")).toInt(&ok);
    // toInt() yields 0 for text such as "abc", so the flag is what tells it from a genuine 0. The
    // upper limit is ten minutes.
    if (!ok || options->answerDelayMs < 0 || options->answerDelayMs > 600000) {
        *error = QStringLiteral("--survey-delay-ms needs a number from 0 to 600000");
        return false;
    }
    options->noAnswer = parser.isSet(QStringLiteral("survey-no-answer"));
    return true;
}

SurveyServiceHandler::SurveyServiceHandler(const StationTable &table, SurveyServiceOptions options)
    : m_table(table)
    , m_options(std::move(options))
{
}

// The bare name is compared whole and the rest by the prefix with its slash, so "/datums/x" is
// taken but "/datumsx" is not.
bool SurveyServiceHandler::accepts(const HttpRequest &request) const
{
    return request.path == "/datums" || request.path.startsWith(Root);
}

HttpResponse SurveyServiceHandler::handle(const HttpRequest &request)
{
    const QByteArray path = request.path;
    // The redirect makes the browser resolve relative references below "/datums/". Without it
    // mid() would give an empty name and the top page would appear under the slashless address.
    if (path == "/datums")
        return HttpResponse::redirect(Root);
    const QByteArray name = path.mid(Root.size());
    if (name.isEmpty() || name == "index.html" || name == "Default.aspx")
        return page(QStringLiteral("datums.html"));
    if (name == "iFrmLogin.aspx")
        return page(QStringLiteral("login.html"));
    if (name == "iFrmSearchCode.aspx")
        return page(QStringLiteral("search.html"));
    if (name == "iFrmDatumView.aspx")
        return page(QStringLiteral("datumview.html"));
    if (name == "XMLHttp.js") {
        // page() labels what it loads as HTML, so the script's type is set afterwards.
        HttpResponse r = page(QStringLiteral("XMLHttp.js"));
        r.contentType = "text/javascript; charset=utf-8";
        return r;
    }
    if (name == "ReqDB.ashx")
        return search(request);
    if (name == "Login.ashx")
        return login(request);
    return HttpResponse::notFound();
}

HttpResponse SurveyServiceHandler::page(const QString &resource) const
{
    QFile file(QStringLiteral(":/gsi-sim/survey/") + resource);
    if (!file.open(QIODevice::ReadOnly))
        return HttpResponse::notFound();
    QByteArray body = file.readAll();
    // The delay is only written into the page text; nothing in this handler waits. A page without
    // the placeholders passes through unchanged.
    body.replace("@ANSWER_DELAY_MS@", QByteArray::number(m_options.answerDelayMs));
    // Encoded for use in a query string: an id "a+b" becomes "a%2Bb", which formFields() and
    // field() turn back into "a+b" for the comparison in search().
    body.replace("@REQUEST_ID@", QUrl::toPercentEncoding(QString::fromLatin1(m_options.requestId)));
    HttpResponse r;
    r.contentType = "text/html; charset=utf-8";
    r.body = body;
    return r;
}

HttpResponse SurveyServiceHandler::search(const HttpRequest &request)
{
    HttpResponse r;
    r.contentType = "text/html; charset=utf-8";
    // Tested before the fields, so a malformed search gets no answer either.
    if (m_options.noAnswer) {
        r.delivery.kind = Delivery::Kind::NoAnswer;
        r.note = "no-answer";
        return r;
    }
    const QUrlQuery query = formFields(request.query);
    // The id is compared as Latin-1 bytes, the form fromParser() stores it in. One wrong field is
    // enough to refuse the search.
    if (field(query, QStringLiteral("SID")).toLatin1() != m_options.requestId
        || field(query, QStringLiteral("Type")) != u"DatumView" || field(query, QStringLiteral("ptyp")) != u"SbyCode"
        || field(query, QStringLiteral("DataN")) != u"1") {
        r.body = "<!--ERROR-->要求が正しくありません";
        r.note = "bad-request";
        return r;
    }
    const Station *station = stationByCode(field(query, QStringLiteral("Data")));
    if (!station) {
        // The body is just an HTML comment, which a browser does not display; a reader has to look
        // for the marker in the text.
        r.body = "<!--NODATA-->";
        r.note = "nodata";
        return r;
    }
    r.body = resultTable(*station);
    r.note = "found";
    return r;
}

HttpResponse SurveyServiceHandler::login(const HttpRequest &request) const
{
    if (request.method != "POST") {
        HttpResponse r = HttpResponse::html(405, "Method Not Allowed\n");
        // HTTP requires a 405 answer to name the permitted methods in Allow.
        r.headers.append(qMakePair(QByteArray("Allow"), QByteArray("POST")));
        return r;
    }
    // The credentials are read from the body, not the query, and both must match exactly,
    // including case.
    const QUrlQuery form = formFields(request.body);
    const bool ok = field(form, QStringLiteral("user")) == m_options.user
        && field(form, QStringLiteral("password")) == m_options.password;
    HttpResponse r;
    r.contentType = "text/plain; charset=utf-8";
    r.body = ok ? "OK" : "NG";
    r.note = ok ? "login-ok" : "login-failed";
    return r;
}

const Station *SurveyServiceHandler::stationByCode(const QString &code)
{
    // The index is filled on the first search, which is why this method is not const. The loop
    // variable must stay a reference, since the stored address has to be that of the table's own
    // element. If two stations shared a code, the later one would win.
    if (m_byCode.isEmpty()) {
        for (const Station &s : m_table.stations())
            m_byCode.insert(s.elCode, &s);
    }
    return m_byCode.value(code, nullptr);
}

QByteArray SurveyServiceHandler::resultTable(const Station &station)
{
    // One cell per line, head line then value line; values carry blanks around them, and
    // one head (the survey date) names no catalogue column.
    QByteArray html = "<table class=\"DatumView\" cellspacing=\"0\" cellpadding=\"2\">\n"
                      "<tr><td class=\"DatumViewHeadMenu\" colspan=\"2\">基準点成果情報</td></tr>\n";
    const auto item = [&html](const QString &head, const QString &value) {
        html += "<tr>\n<td class=\"DatumViewHead\">" + escapeHtml(head) + "</td>\n<td class=\"DatumViewBody\"> "
            + escapeHtml(value) + " </td>\n</tr>\n";
    };
    const QList<QPair<QString, QString>> items = station.survey.items();
    for (qsizetype i = 0; i < items.size(); ++i) {
        item(items.at(i).first, items.at(i).second);
        // The date belongs to the station rather than to its survey items, so it is slipped in
        // after this head. The match is on the literal text: if items() renamed the head, the row
        // would silently vanish, and the subheading below depends on its head in the same way.
        if (items.at(i).first == u"測地系")
            item(QStringLiteral("測量年月日"), station.publishedDate);
        if (items.at(i).first == u"縮尺係数")
            html += "<tr><td class=\"DatumViewHeadMenu\" colspan=\"2\">現況</td></tr>\n";
    }
    html += "</table>\n";
    return html;
}

} // namespace GsiSim
