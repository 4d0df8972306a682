// The survey-results lookup: the catalogue import's second phase.
#include "shell/TMain.h"

#include "DatumView.h"
#include "SurveyLookup.h"
#include "WbCtrl.h"
#include "shell/StringGrid.h"

void TMain::startSurveyLookup(std::function<void(const QString &error)> done)
{
    // One lookup object is created on first use and then serves later starts too.
    if (!m_lookup)
        m_lookup = new SurveyLookup(this);
    m_lookup->start(std::move(done));
}

void TMain::stopSurveyLookup()
{
    if (m_lookup)
        m_lookup->stop();
}

bool TMain::surveyLookupRunning() const
{
    return m_lookup && m_lookup->isRunning();
}

void TMain::ReadDatumView(int row, const WbCtrl::FrameWalk &walk)
{
    // Every result frame goes into the same row, so a column named by two frames keeps the later
    // value. The walk must have been made with HTML.
    for (const WbCtrl::Frame &f : walk.frames) {
        if (f.url.contains(WbCtrl::ResultFrame))
            DatumView::readInto(f.bodyHtml, row, *m_catalogue, m_state, catalogueHalfEm());
    }
}
