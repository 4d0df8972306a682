#pragma once

#include <QDate>
#include <QDateTime>
#include <QObject>
#include <QPointer>

class Panel;
class QPushButton;
class QWidget;
class TGet_Date;
class TTime_Color;
struct RunState;

// Opens the two pickers from the main window and shows what they choose: the time window
// on its panel, the date as its day-of-year code and era label.
class PickerController : public QObject
{
    Q_OBJECT

public:
    struct Widgets
    {
        QWidget *owner = nullptr; // where errors are shown
        QPushButton *timeButton = nullptr; // 時間選択
        QPushButton *dateButton = nullptr; // 日時選択
        Panel *timeWindowPanel = nullptr; // the chosen window, in its colour
        Panel *dayCodePanel = nullptr; // day-of-year code
        Panel *eraDatePanel = nullptr; // era date label
    };

    PickerController(const Widgets &widgets, RunState &state, QObject *parent = nullptr);

    // The pickers are created after the main window; until then the buttons do nothing.
    void attach(TTime_Color *timeColor, TGet_Date *getDate);
    TTime_Color *timeColorWindow() const;
    TGet_Date *dateWindow() const;

    // The date the date picker shows; today until the picker exists.
    QDate observationDate() const;
    // The last day of the range the picker shows; invalid for one day.
    QDate lastDate() const;

    // 時間選択: the non-modal picker comes to the front.
    void BitBtn2Click();
    // 日時選択: the modal date picker.
    void BitBtn3Click();
    void showDayCodes(const QDateTime &when);
    // A range on the panels, on two lines each: the first and the last day's era labels
    // and day-of-year codes, whole.
    void showRange(const QDate &first, const QDate &last);
    // Shows the run state's time window on its panel.
    void showTimeWindow();
    // Sets day and window as the user's picks would (a rover file's plan): the date picker's
    // calendar, the run state's window and colour, and the three panels follow.
    void chooseDateAndWindow(const QDate &date, int window);

    // The time window and the day or range picked last, kept in a file of their own for the
    // next start (the settings file keeps its layout). An empty file name: not remembered.
    void restoreChoices(const QString &file);
    void saveChoices(const QString &file) const;
    // Where earlier versions kept the choices of an installed program: the configuration
    // location (~/.config/kijun/choices.ini, %LOCALAPPDATA%\kijun\choices.ini), apart from
    // the program's other files.
    static QString oldChoicesFile();
    // Moves the choices from oldFile to file once: only when file is not there yet and oldFile
    // is (the folder of file is made). True when it moved.
    static bool moveOldChoices(const QString &oldFile, const QString &file);

    // The tallest the day panels may grow for two lines: the room down to the log box.
    static constexpr int MaxTwoLineHeight = 40;

private:
    void setDayLines(int lines);

    Widgets m_w;
    int m_singleLineHeight = -1; // the day panels' designed height, taken at the first show
    RunState &m_state;
    QPointer<TTime_Color> m_timeColor;
    QPointer<TGet_Date> m_getDate;
    QDate m_chosenDate; // a day set before the date picker exists
    QDate m_chosenLast; // the last day of a range set before the date picker exists
};
