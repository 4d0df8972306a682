// The survey-results lookup: the catalogue import's second phase.
#include "shell/TMain.h"

void TMain::startSurveyLookup(std::function<void(const QString &error)> done)
{
    done(QString());
}

void TMain::stopSurveyLookup() {}

bool TMain::surveyLookupRunning() const
{
    return false;
}
