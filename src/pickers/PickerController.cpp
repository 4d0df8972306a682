#include "PickerController.h"

#include "TGet_Date.h"
#include "TTime_Color.h"
#include "download/DayCodes.h"
#include "widgets/Anchors.h"
#include "widgets/ErrorBox.h"
#include "widgets/Panel.h"
#include "core/RunState.h"
#include "core/SharedTables.h"

#include <QCalendarWidget>
#include <QPushButton>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

PickerController::PickerController(const Widgets &widgets, RunState &state, QObject *parent)
    : QObject(parent)
    , m_w(widgets)
    , m_state(state)
{
    // Turns a member function into a slot that runs inside ErrorBox::guard, with the owner widget
    // passed along, so each click below takes the same route.
    const auto guarded = [this](void (PickerController::*handler)()) {
        return [this, handler] { ErrorBox::guard(m_w.owner, [this, handler] { (this->*handler)(); }); };
    };
    connect(m_w.timeButton, &QPushButton::clicked, this, guarded(&PickerController::BitBtn2Click));
    connect(m_w.timeWindowPanel, &Panel::clicked, this, guarded(&PickerController::BitBtn2Click));
    connect(m_w.dateButton, &QPushButton::clicked, this, guarded(&PickerController::BitBtn3Click));
    connect(m_w.dayCodePanel, &Panel::clicked, this, guarded(&PickerController::BitBtn3Click));
    connect(m_w.eraDatePanel, &Panel::clicked, this, guarded(&PickerController::BitBtn3Click));
}

void PickerController::attach(TTime_Color *timeColor, TGet_Date *getDate)
{
    // Call this once for each pair of pickers: every call adds new connections, and a repeated one
    // would make the panels update twice per signal.
    m_timeColor = timeColor;
    m_getDate = getDate;
    // The remembered range goes in before the date signals are connected. The panels need no
    // update here, as whoever set m_chosenDate has already filled them.
    if (getDate && m_chosenDate.isValid())
        getDate->setRange(m_chosenDate, m_chosenLast);
    if (timeColor)
        connect(timeColor, &TTime_Color::timeWindowApplied, this, [this] { showTimeWindow(); });
    if (getDate)
        connect(getDate, &TGet_Date::dateChosen, this, [this](const QDate &date) { showDayCodes(date.startOfDay()); });
    if (getDate)
        connect(getDate, &TGet_Date::rangeChosen, this, &PickerController::showRange);
}

TTime_Color *PickerController::timeColorWindow() const { return m_timeColor; }
TGet_Date *PickerController::dateWindow() const { return m_getDate; }

QDate PickerController::observationDate() const
{
    // In tests that build the main window alone the observation date is today, as the
    // picker would start.
    if (m_getDate)
        return m_getDate->observationDate();
    return m_chosenDate.isValid() ? m_chosenDate : QDate::currentDate();
}

QDate PickerController::lastDate() const { return m_getDate ? m_getDate->lastDate() : QDate(); }

// 時間選択: the picker is non-modal; once open it only comes to the front, so the pointer
// stays where the user left it.
void PickerController::BitBtn2Click()
{
    TTime_Color *picker = m_timeColor;
    if (!picker)
        return;
    // Qt counts a minimised window as visible, so it lands in this branch and needs showNormal()
    // first; raise() alone would leave it minimised.
    if (picker->isVisible()) {
        if (picker->isMinimized())
            picker->showNormal();
        picker->raise();
        picker->activateWindow();
        return;
    }
    picker->show();
    picker->raise();
    picker->activateWindow();
}

// 日時選択: the date picker is modal; its confirmation updates the date panels.
void PickerController::BitBtn3Click()
{
    // The result of exec() is not needed: the panels follow from dateChosen and rangeChosen.
    if (TGet_Date *picker = m_getDate)
        picker->exec();
}

void PickerController::showDayCodes(const QDateTime &when)
{
    const DayCodes codes = dayCodesFor(when);
    setDayLines(1);
    m_w.eraDatePanel->setText(codes.eraLabel);
    m_w.dayCodePanel->setText(codes.dayOfYear);
    m_w.eraDatePanel->setToolTip(QString());
    m_w.dayCodePanel->setToolTip(QString());
}

void PickerController::showRange(const QDate &first, const QDate &last)
{
    const DayCodes from = dayCodesFor(first.startOfDay());
    const DayCodes to = dayCodesFor(last.startOfDay());
    // Both days whole, one above the other: the first day with its "～", then the last.
    setDayLines(2);
    m_w.eraDatePanel->setText(from.eraLabel + u'～' + u'\n' + to.eraLabel);
    m_w.dayCodePanel->setText(from.dayOfYear + u'～' + u'\n' + to.dayOfYear);
    const QString hint
        = QStringLiteral("%1～%2 (%3 日間、通日 %4～%5)")
              .arg(first.toString(QStringLiteral("yyyy/MM/dd")), last.toString(QStringLiteral("yyyy/MM/dd")))
              .arg(first.daysTo(last) + 1)
              .arg(from.dayOfYear, to.dayOfYear);
    m_w.eraDatePanel->setToolTip(hint);
    m_w.dayCodePanel->setToolTip(hint);
}

// One day keeps the panels' designed height; a range takes two lines, as far down as the
// room above the log box allows.
void PickerController::setDayLines(int lines)
{
    if (m_singleLineHeight < 0)
        m_singleLineHeight = m_w.eraDatePanel->height();
    const int twoLines = qMin(2 * m_w.eraDatePanel->fontMetrics().lineSpacing() + 6, MaxTwoLineHeight);
    const int height = lines == 1 ? m_singleLineHeight : qMax(m_singleLineHeight, twoLines);
    for (Panel *panel : { m_w.eraDatePanel, m_w.dayCodePanel })
        Anchors::setDesignHeight(panel, height);
}

void PickerController::showTimeWindow()
{
    m_w.timeWindowPanel->setText(SharedTables::timeWindowLabel(m_state.timeWindowIndex));
    m_w.timeWindowPanel->setColour(windowsColour(m_state.timeWindowColour));
}

void PickerController::chooseDateAndWindow(const QDate &date, int window)
{
    // An index out of range leaves the window as it was and the date is still applied. Index and
    // colour are stored together because showTimeWindow() reads both from the run state.
    if (window >= 0 && window < TTime_Color::WindowCount) {
        m_state.timeWindowIndex = window;
        m_state.timeWindowColour = SharedTables::timeWindow(window).windowsColour;
        showTimeWindow();
    }
    if (!date.isValid())
        return;
    // The calendar is the one keeper of the observation day; the picker reopens on it.
    m_chosenDate = date;
    if (m_getDate)
        m_getDate->MonthCalendarEx1->setSelectedDate(date);
    showDayCodes(date.startOfDay());
}

QString PickerController::oldChoicesFile()
{
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return config.isEmpty() ? QString() : config + QStringLiteral("/kijun/choices.ini");
}

bool PickerController::moveOldChoices(const QString &oldFile, const QString &file)
{
    if (oldFile.isEmpty() || file.isEmpty() || QFileInfo::exists(file) || !QFileInfo(oldFile).isFile())
        return false;
    if (QFileInfo(oldFile).absoluteFilePath() == QFileInfo(file).absoluteFilePath())
        return false;
    QDir().mkpath(QFileInfo(file).absolutePath());
    // Another volume (a roaming profile) cannot take a rename: copied, then the old removed.
    if (!QFile::rename(oldFile, file)) {
        if (!QFile::copy(oldFile, file))
            return false;
        QFile::remove(oldFile);
    }
    // The folder of the old file was the program's alone; an empty one goes with it.
    QDir().rmdir(QFileInfo(oldFile).absolutePath());
    return true;
}

void PickerController::restoreChoices(const QString &file)
{
    if (file.isEmpty())
        return;
    const QSettings stored(file, QSettings::IniFormat);
    bool ok = false;
    const int window = stored.value(QStringLiteral("last/window")).toInt(&ok);
    if (ok && window >= 0 && window < TTime_Color::WindowCount) {
        m_state.timeWindowIndex = window;
        m_state.timeWindowColour = SharedTables::timeWindow(window).windowsColour;
        showTimeWindow();
    }
    const QDate first = QDate::fromString(stored.value(QStringLiteral("last/first")).toString(), Qt::ISODate);
    if (!first.isValid())
        return;
    QDate last = QDate::fromString(stored.value(QStringLiteral("last/last")).toString(), Qt::ISODate);
    if (last.isValid() && last <= first)
        last = QDate();
    m_chosenDate = first;
    m_chosenLast = last;
    if (m_getDate)
        m_getDate->setRange(first, last);
    if (last.isValid())
        showRange(first, last);
    else
        showDayCodes(first.startOfDay());
}

void PickerController::saveChoices(const QString &file) const
{
    if (file.isEmpty())
        return;
    QSettings stored(file, QSettings::IniFormat);
    stored.setValue(QStringLiteral("last/window"), m_state.timeWindowIndex);
    stored.setValue(QStringLiteral("last/first"), observationDate().toString(Qt::ISODate));
    const QDate last = lastDate();
    stored.setValue(QStringLiteral("last/last"),
        last.isValid() && last != observationDate() ? last.toString(Qt::ISODate) : QString());
    // Remembering is a courtesy: a file that cannot be written must not hold up the close.
    stored.sync();
}
