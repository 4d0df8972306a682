#pragma once

#include "EndpointHandler.h"

#include <QHash>
#include <QString>

class QCommandLineParser;

namespace GsiSim {

class StationTable;
struct Station;

// How the simulated survey-results service behaves; set from the command line.
struct SurveyServiceOptions
{
    QByteArray requestId = "1234567890123456"; // the SID every search must carry
    QString user = QStringLiteral("demo"); // the one account the login accepts
    QString password = QStringLiteral("demo1234");
    int answerDelayMs = 0; // the search frame holds every answer back this long
    bool noAnswer = false; // searches are read and never answered

    // Adds --request-id, --user, --password, --survey-delay-ms and --survey-no-answer.
    static void addOptions(QCommandLineParser &parser);
    // The options as given; false with error set when a value is unusable.
    static bool fromParser(const QCommandLineParser &parser, SurveyServiceOptions *options, QString *error);
};

// GSI's survey-results browsing service under "/datums/": a top page with the login, search
// and result frames, the request class and page functions the search script relies on, the
// search answer "ReqDB.ashx" for the stations' EL codes and the login "Login.ashx".
class SurveyServiceHandler : public EndpointHandler
{
public:
    SurveyServiceHandler(const StationTable &table, SurveyServiceOptions options);

    bool accepts(const HttpRequest &request) const override;
    HttpResponse handle(const HttpRequest &request) override;

    // The result table ReqDB.ashx answers for a station, as the result frame shows it.
    static QByteArray resultTable(const Station &station);

private:
    HttpResponse page(const QString &resource) const;
    HttpResponse search(const HttpRequest &request);
    HttpResponse login(const HttpRequest &request) const;
    const Station *stationByCode(const QString &code);

    const StationTable &m_table;
    SurveyServiceOptions m_options;
    QHash<QString, const Station *> m_byCode;
};

} // namespace GsiSim
