#include "TGet_Date.h"

#include "JapaneseCalendar.h"
#include "PickerLook.h"

#include "widgets/ErrorBox.h"

#include "core/DownloadTypes.h"
#include "core/Error.h"
#include "core/JapanTime.h"

#include <QCheckBox>
#include <QCursor>
#include <QDateTime>
#include <QDateEdit>
#include <QLabel>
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

    // A range of days (static surveys, campaigns) beside the calendar, off by default so
    // that one day is picked as it always was.
    RangeCheck = new QCheckBox(QStringLiteral("期間"), this);
    RangeCheck->setObjectName(QStringLiteral("RangeCheck"));
    RangeCheck->setGeometry(216, 16, 105, 22);
    RangeCheck->setToolTip(
        QStringLiteral("カレンダーで選んだ日を開始日として、終了日までの各日 (最大 %1 日) を取得します。")
            .arg(DownloadRequest::MaxDays));
    auto *lastLabel = new QLabel(QStringLiteral("終了日"), this);
    lastLabel->setGeometry(218, 40, 100, 18);
    // With 期間 on, the calendar's day is the first day; the label above it says so.
    FirstDateLabel = new QLabel(this);
    FirstDateLabel->setObjectName(QStringLiteral("FirstDateLabel"));
    FirstDateLabel->setGeometry(16, 224, 300, 22);
    FirstDateLabel->setVisible(false);
    LastDateEdit = new QDateEdit(this);
    LastDateEdit->setObjectName(QStringLiteral("LastDateEdit"));
    LastDateEdit->setGeometry(216, 60, 105, 26);
    LastDateEdit->setDisplayFormat(QStringLiteral("yyyy/MM/dd"));
    LastDateEdit->setCalendarPopup(true);
    LastDateEdit->setDate(QDate::currentDate());
    LastDateEdit->setEnabled(false);
    connect(RangeCheck, &QCheckBox::toggled, this, [this](bool on) {
        LastDateEdit->setEnabled(on);
        FirstDateLabel->setVisible(on);
        showFirstDate();
        // The calendar's day is then the first day of the range.
        setWindowTitle(on ? QStringLiteral("日付入力 (カレンダーで開始日、右で終了日)") : QStringLiteral("日付入力"));
        if (on && LastDateEdit->date() < observationDate())
            LastDateEdit->setDate(observationDate());
    });

    connect(MonthCalendarEx1, &QCalendarWidget::selectionChanged, this, &TGet_Date::showFirstDate);

    connect(BitBtn2, &QPushButton::clicked, this, [this] { ErrorBox::guard(m_owner, [this] { BitBtn2Click(); }); });
    connect(BitBtn1, &QPushButton::clicked, this, [this] { ErrorBox::guard(m_owner, [this] { BitBtn1Click(); }); });
    // activated: a double-click on the chosen day, or Enter on it.
    connect(MonthCalendarEx1, &QCalendarWidget::activated, this,
        [this] { ErrorBox::guard(m_owner, [this] { MonthCalendarEx1DblClick(); }); });
}

void TGet_Date::showFirstDate()
{
    FirstDateLabel->setText(QStringLiteral("開始日: %1").arg(observationDate().toString(QStringLiteral("yyyy/MM/dd"))));
}

QDate TGet_Date::observationDate() const { return MonthCalendarEx1->selectedDate(); }

QDate TGet_Date::lastDate() const { return RangeCheck->isChecked() ? LastDateEdit->date() : QDate(); }

void TGet_Date::setRange(const QDate &first, const QDate &last)
{
    MonthCalendarEx1->setSelectedDate(first);
    RangeCheck->setChecked(last.isValid());
    if (last.isValid())
        LastDateEdit->setDate(last);
}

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
    const QDate first = observationDate();
    const QDate last = lastDate();
    if (last.isValid() && (last < first || first.daysTo(last) >= DownloadRequest::MaxDays)) {
        // The dialog stays open to be corrected.
        throw Error(QStringLiteral("終了日は開始日 (%1) 以降、期間は %2 日以内で選んで下さい。")
                        .arg(first.toString(QStringLiteral("yyyy/MM/dd")))
                        .arg(DownloadRequest::MaxDays));
    }
    // GSI publishes a day's data while and after it is observed: a day after today (Japan
    // time, whatever the computer's zone) has none yet.
    const QDate today = todayInJapan();
    const QDate latest = last.isValid() ? qMax(first, last) : first;
    if (latest > today) {
        throw Error(
            QStringLiteral("%1 はまだ来ていない日のため、データがありません。"
                           "今日 (%2、日本時間) までの日を選んで下さい。")
                .arg(latest.toString(QStringLiteral("yyyy/MM/dd")), today.toString(QStringLiteral("yyyy/MM/dd"))));
    }
    Q_EMIT dateChosen(first);
    if (last.isValid() && last != first)
        Q_EMIT rangeChosen(first, last);
    accept();
}

QDate TGet_Date::todayInJapan() { return JapanTime::today(); }
