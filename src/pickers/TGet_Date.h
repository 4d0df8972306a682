#pragma once

#include <QDate>
#include <QDialog>

class QCalendarWidget;
class QPushButton;
class TMain;

// The date picker "日付入力". Its calendar holds the observation date; nothing else keeps
// a copy of it. Modal; created once and reused, so it reopens on the last day shown.
class TGet_Date : public QDialog
{
    Q_OBJECT

public:
    explicit TGet_Date(TMain *main);

    // The observation date: the day the calendar shows.
    QDate observationDate() const;

    void FormShow();
    // "O K": rests the pointer on 日時選択, then applies.
    void BitBtn2Click();
    // "キャンセル": the main window keeps its panels, the calendar the day it shows.
    void BitBtn1Click();
    // A double-click on a day applies it where the pointer is.
    void MonthCalendarEx1DblClick();
    // Shows the calendar's day codes on the main window and ends the dialog with OK.
    void ApplyDate();

    QCalendarWidget *MonthCalendarEx1 = nullptr;
    QPushButton *BitBtn2 = nullptr; // O K
    QPushButton *BitBtn1 = nullptr; // キャンセル

protected:
    void showEvent(QShowEvent *event) override;

private:
    TMain *m_main;
};
