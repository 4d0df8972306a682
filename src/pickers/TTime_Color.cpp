#include "TTime_Color.h"

#include "PickerLook.h"

#include "widgets/Panel.h"
#include "core/RunState.h"
#include "core/SharedTables.h"
#include "widgets/ErrorBox.h"

#include <QCloseEvent>
#include <QCursor>
#include <QPushButton>

namespace {

constexpr int NumberLeft = 17;
constexpr int FirstTop = 16;
constexpr int RowStep = 33;
constexpr int PanelHeight = 25;
constexpr int NumberWidth = 40;
constexpr int LabelWidth = 209;
constexpr int WholeDayLabelWidth = 440;
// The label panels form a staircase to the right; the steps are not quite even.
constexpr int LabelLefts[TTime_Color::WindowCount] = { 113, 113, 146, 179, 212, 245, 278, 312, 343 };

} // namespace

TTime_Color::TTime_Color(QWidget *owner, RunState &state, QWidget *restOn)
    : QDialog(owner, Qt::Window)
    , m_owner(owner)
    , m_restOn(restOn)
    , m_state(state)
{
    setObjectName(QStringLiteral("Time_Color"));
    setWindowTitle(QStringLiteral("時間指定"));
    setFont(PickerLook::windowFont(15));
    setFixedSize(577, 330);

    for (int i = 0; i < WindowCount; ++i) {
        const int top = FirstTop + RowStep * i;
        m_numberPanels[i] = makePanel(i, QStringLiteral("Panel%1").arg(10 + i), QString::number(i),
            QRect(NumberLeft, top, NumberWidth, PanelHeight));
        m_labelPanels[i] = makePanel(i, QStringLiteral("Panel%1").arg(1 + i), SharedTables::timeWindowLabel(i),
            QRect(LabelLefts[i], top, i == 0 ? WholeDayLabelWidth : LabelWidth, PanelHeight));
    }
}

Panel *TTime_Color::makePanel(int index, const QString &name, const QString &caption, const QRect &geometry)
{
    auto *panel = new Panel(this);
    panel->setObjectName(name);
    panel->setProperty("tag", index);
    panel->setText(caption);
    panel->setGeometry(geometry);
    panel->setColour(windowsColour(SharedTables::timeWindow(index).windowsColour));
    connect(panel, &Panel::clicked, this,
        [this, panel] { ErrorBox::guard(m_owner, [this, panel] { PanelClick(panel); }); });
    return panel;
}

void TTime_Color::showEvent(QShowEvent *event)
{
    PickerLook::centreOn(this, m_owner);
    QDialog::showEvent(event);
    ErrorBox::guard(m_owner, [this] { FormShow(); });
}

void TTime_Color::FormShow()
{
    // The pointer starts amid the panels, a short move from every choice.
    QCursor::setPos(mapToGlobal(QPoint(m_labelPanels[2]->x() - 5, m_labelPanels[2]->y() + 100)));
    // No panel takes the focus, so no panel looks chosen.
    setFocus();
}

void TTime_Color::PanelClick(Panel *panel)
{
    const int index = panel->property("tag").toInt();
    m_state.timeWindowIndex = index;
    // The panels are painted in their window's colour, so the table gives the clicked colour.
    m_state.timeWindowColour = SharedTables::timeWindow(index).windowsColour;
    ApplyTimeWindow();
    // Hiding is no close: FormClose does not follow.
    hide();
}

void TTime_Color::FormClose() { ApplyTimeWindow(); }

void TTime_Color::ApplyTimeWindow()
{
    Q_EMIT timeWindowApplied(m_state.timeWindowIndex);
    if (m_restOn)
        QCursor::setPos(m_restOn->mapToGlobal(QPoint(20, 20)));
}

void TTime_Color::closeEvent(QCloseEvent *event)
{
    // Only the user's closing of the visible picker applies; a close of the hidden one
    // must not move the pointer.
    if (isVisible())
        ErrorBox::guard(m_owner, [this] { FormClose(); });
    // Not QDialog::closeEvent: that would reject() and come back here.
    event->accept();
}

void TTime_Color::reject()
{
    // QDialog would only hide it, and the main window's panel and pointer would not follow.
    close();
}
