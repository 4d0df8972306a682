// The main window's download commands.
#include "download/DownloadRun.h"
#include "pickers/TGet_Date.h"
#include "shell/ErrorBox.h"
#include "shell/TMain.h"

#include <QPushButton>
#include <QTextCursor>
#include <QTextEdit>

namespace {

QColor colourOf(DownloadRun::LogColour colour)
{
    switch (colour) {
    case DownloadRun::LogColour::Red:
        return QColor(255, 0, 0);
    case DownloadRun::LogColour::Green:
        return QColor(0, 128, 0);
    case DownloadRun::LogColour::Black:
        break;
    }
    return QColor(0, 0, 0);
}

} // namespace

void TMain::connectDownload()
{
    // The date picker is created after this window; until then (and in tests that build
    // the main window alone) the observation date is today, as the picker would start.
    auto observationDate = [this] { return m_getDate ? m_getDate->observationDate() : QDate::currentDate(); };
    m_download = new DownloadRun(m_config, m_state, m_selection, observationDate, this);
    connect(m_download, &DownloadRun::logLine, this,
        [this](const QString &text, DownloadRun::LogColour colour) { AddLogLine(text, colourOf(colour)); });
    connect(m_download, &DownloadRun::failed, this, [this](const QString &text) { ErrorBox::show(this, text); });
    // A run must not outlive the close: the files are written and the column-name list
    // released by then, and the application is about to end.
    connect(this, &TMain::closed, m_download, &DownloadRun::stop);
    connect(BitBtn1, &QPushButton::clicked, this, [this] { runCommand([this] { BitBtn1Click(); }); });
}

void TMain::BitBtn1Click()
{
    // One run at a time: a second press while the run goes on is ignored.
    if (m_download->isRunning())
        return;
    RichEdit1->clear();
    m_download->start();
}

void TMain::AddLogLine(const QString &text, const QColor &colour)
{
    QTextDocument *doc = RichEdit1->document();
    QTextCursor cursor(doc);
    cursor.movePosition(QTextCursor::End);
    if (!doc->isEmpty())
        cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
    QTextCharFormat format;
    format.setForeground(colour);
    cursor.insertText(text, format);
    RichEdit1->setTextCursor(cursor);
    RichEdit1->ensureCursorVisible();
}
