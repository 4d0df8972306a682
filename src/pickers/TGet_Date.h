#pragma once

#include <QDate>
#include <QDialog>

class QCalendarWidget;
class QCheckBox;
class QDateEdit;
class QLabel;
class QPushButton;

// The date picker "日付入力". Its calendar holds the observation date (or the first day of
// a range, whose last day 終了日 is beside it); nothing else keeps a copy of them. Modal; created once and reused, so
// it reopens on the last day shown. The chosen date goes out through dateChosen; the picker knows no other window.
class TGet_Date : public QDialog
{
    Q_OBJECT

public:
    // owner: the window it belongs to and centres on; restOn: the control the pointer
    // returns to on "O K".
    TGet_Date(QWidget *owner, QWidget *restOn);

    // The observation date: the day the calendar shows (開始日 of a range).
    QDate observationDate() const;
    // 終了日 of a range of days; invalid when one day is chosen.
    QDate lastDate() const;
    // Chooses one day (invalid last) or a range; for tests and the window's start.
    void setRange(const QDate &first, const QDate &last);

    void FormShow();
    // "O K": rests the pointer on restOn, then applies.
    void BitBtn2Click();
    // "キャンセル": the main window keeps its panels, the calendar the day it shows.
    void BitBtn1Click();
    // A double-click on a day applies it where the pointer is.
    void MonthCalendarEx1DblClick();
    // Announces the calendar's day and ends the dialog with OK. A day after today (Japan
    // time) is refused with a message and the dialog stays open.
    void ApplyDate();
    // Today's date in Japan, where the observation days are counted.
    static QDate todayInJapan();

    QCalendarWidget *MonthCalendarEx1 = nullptr;
    QPushButton *BitBtn2 = nullptr; // O K
    QPushButton *BitBtn1 = nullptr; // キャンセル
    QCheckBox *RangeCheck = nullptr; // 期間
    QDateEdit *LastDateEdit = nullptr; // 終了日
    QLabel *FirstDateLabel = nullptr; // 開始日 under the calendar, with 期間 on

Q_SIGNALS:
    void dateChosen(const QDate &date);
    // After dateChosen when a range is chosen: its first and last day.
    void rangeChosen(const QDate &first, const QDate &last);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void showFirstDate();
    QWidget *m_owner;
    QWidget *m_restOn;
};
