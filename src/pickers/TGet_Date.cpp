#include "TGet_Date.h"

#include "JapaneseCalendar.h"
#include "PickerLook.h"

#include "shell/ErrorBox.h"

#include <QCursor>
#include <QPushButton>

namespace {

QPushButton *makeButton(QWidget *parent, const char *name, const QString &caption, const QRect &geometry)
{
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setGeometry(geometry);
    // Neither button is the dialog's default: Enter belongs to the calendar.
    b->setAutoDefault(false);
    return b;
}

} // namespace

TGet_Date::TGet_Date(QWidget *owner, QWidget *restOn)
    : QDialog(owner)
    , m_owner(owner)
    , m_restOn(restOn)
{
    setObjectName(QStringLiteral("Get_Date"));
    setWindowTitle(QStringLiteral("日付入力"));
    setModal(true);
    setFont(PickerLook::windowFont(15));
    setFixedSize(327, 257);

    MonthCalendarEx1 = new JapaneseCalendar(this);
    MonthCalendarEx1->setObjectName(QStringLiteral("MonthCalendarEx1"));
    MonthCalendarEx1->setGeometry(16, 16, 192, 204);
    // Starts on today, as the main window's panels do at start-up.
    MonthCalendarEx1->setSelectedDate(QDate::currentDate());

    BitBtn2 = makeButton(this, "BitBtn2", QStringLiteral("O K"), { 232, 112, 75, 25 });
    BitBtn1 = makeButton(this, "BitBtn1", QStringLiteral("キャンセル"), { 232, 152, 75, 25 });

    connect(BitBtn2, &QPushButton::clicked, this, [this] { ErrorBox::guard(m_owner, [this] { BitBtn2Click(); }); });
    connect(BitBtn1, &QPushButton::clicked, this, [this] { ErrorBox::guard(m_owner, [this] { BitBtn1Click(); }); });
    // activated: a double-click on the chosen day, or Enter on it.
    connect(MonthCalendarEx1, &QCalendarWidget::activated, this,
        [this] { ErrorBox::guard(m_owner, [this] { MonthCalendarEx1DblClick(); }); });
}

QDate TGet_Date::observationDate() const { return MonthCalendarEx1->selectedDate(); }

void TGet_Date::showEvent(QShowEvent *event)
{
    PickerLook::centreOn(this, m_owner);
    QDialog::showEvent(event);
    ErrorBox::guard(m_owner, [this] { FormShow(); });
}

void TGet_Date::FormShow()
{
    // The calendar's own offset is added once more on purpose: the point lands in the
    // middle of the day cells, where the user is about to click.
    const QPoint inCalendar(MonthCalendarEx1->x() + 50, MonthCalendarEx1->y() + 100);
    QCursor::setPos(MonthCalendarEx1->mapToGlobal(inCalendar));
    // The keyboard moves through the days at once.
    MonthCalendarEx1->setFocus();
}

void TGet_Date::BitBtn2Click()
{
    if (m_restOn)
        QCursor::setPos(m_restOn->mapToGlobal(QPoint(20, 20)));
    ApplyDate();
}

void TGet_Date::BitBtn1Click() { reject(); }

void TGet_Date::MonthCalendarEx1DblClick() { ApplyDate(); }

void TGet_Date::ApplyDate()
{
    Q_EMIT dateChosen(observationDate());
    accept();
}
