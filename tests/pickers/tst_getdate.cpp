/*
 * Drives the date picker inside a whole running application and checks what reaches the main
 * window's panels, the download request and the next start. init() builds a new application on a
 * new folder before each test and each data row, and cleanup() takes both down. Tests that work in
 * the dialog go through runPicker(), which queues their steps, clicks the main window's date
 * button and returns once the picker has closed; the outcome is then read from m_app. Two tests
 * also stop the application and start another on the same folder to see what was kept.
 */
#include "download/DayCodes.h"
#include "fetch/DownloadController.h"
#include "pickers/JapaneseCalendar.h"
#include "pickers/TGet_Date.h"
#include "widgets/ErrorBox.h"
#include "app/KijunApplication.h"
#include "widgets/LogView.h"
#include "widgets/Panel.h"
#include "app/TMain.h"
#include "pickers/TTime_Color.h"
#include "pickers/PickerController.h"
#include "core/RunState.h"

#include "TestConfig.h"
#include "TestFolder.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QCursor>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QStandardPaths>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <functional>

class TestGetDate : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void startsOnToday();
    void okShowsDayCodes_data();
    void okShowsDayCodes();
    void cancelKeepsPanelsButCalendarDay_data();
    void cancelKeepsPanelsButCalendarDay();
    void doubleClickAppliesWherePointerIs();
    void calendarLook();
    void rangeOfDays();
    void rangeReadsWhole_data();
    void rangeReadsWhole();
    void futureDaysRefused();
    void choicesKeptForNextStart();
    void oldChoicesMovedOnce_data();
    void oldChoicesMovedOnce();

private:
    // Opens the picker with 日時選択 and runs `inside` once it is shown; returns the
    // dialog's result. A picker still open after `inside` is ended, so no test hangs.
    int runPicker(const std::function<void(TGet_Date *)> &inside);
    // Qt gives the table inside QCalendarWidget this object name, which is not public API.
    // findChild returns null when nothing has that name, so the tests that look at cells depend on
    // it.
    QTableView *dayView() const
    {
        return m_app->getDate->MonthCalendarEx1->findChild<QTableView *>(QStringLiteral("qt_calendar_calendarview"));
    }
    // Where the pointer is expected after O K: 20 pixels right of and below the button's top left
    // corner. pos() is relative to the button's parent, so mapping it through main needs the
    // button to sit directly in the main window.
    QPoint dateButtonPoint() const { return m_app->main->mapToGlobal(m_app->main->BitBtn3->pos() + QPoint(20, 20)); }

    // Declared before m_app, so that the folder is also destroyed after the application if
    // cleanup() did not run.
    std::unique_ptr<TestFolder> m_folder;
    std::unique_ptr<KijunApplication> m_app;
};

void TestGetDate::init()
{
    m_folder = std::make_unique<TestFolder>();
    m_app = std::make_unique<KijunApplication>(TestConfig::loopback(m_folder->path()));
    m_app->main->show();
    // Clicks and global positions need a window that is really on the screen, so no test starts
    // before this.
    QVERIFY(QTest::qWaitForWindowExposed(m_app->main));
}

void TestGetDate::cleanup()
{
    // The application goes first, while the folder it was configured with still exists.
    m_app.reset();
    m_folder.reset();
}

// The steps are queued before the click, because the click does not come back until the dialog is
// closed; the zero timer then fires in the dialog's own event loop. Code after the click would be
// too late to act on the open picker.
int TestGetDate::runPicker(const std::function<void(TGet_Date *)> &inside)
{
    TGet_Date *picker = m_app->getDate;
    // `inside` is copied into the timer's function, and picker is its context object, so the call
    // is dropped if the picker is destroyed first.
    QTimer::singleShot(0, picker, [picker, inside] {
        if (QTest::qWaitForWindowActive(picker))
            inside(picker);
        // -1 is neither Accepted (1) nor Rejected (0), so a picker that did not become active, or
        // that the steps left open, fails a test that compares the result.
        if (picker->isVisible())
            picker->done(-1);
    });
    QTest::mouseClick(m_app->main->BitBtn3, Qt::LeftButton);
    return picker->result();
}

// The picker has not been opened here: its date and the panels must be filled by the start of the
// application alone.
void TestGetDate::startsOnToday()
{
    const DayCodes today = dayCodesFor(QDateTime::currentDateTime());
    QCOMPARE(m_app->getDate->observationDate(), QDate::currentDate());
    QCOMPARE(m_app->main->Panel2->text(), today.dayOfYear);
    QCOMPARE(m_app->main->Panel3->text(), today.eraLabel);
    QCOMPARE(m_app->getDate->windowTitle(), u"日付入力"_qs);
    QCOMPARE(m_app->getDate->BitBtn2->text(), u"O K"_qs);
    QCOMPARE(m_app->getDate->BitBtn1->text(), u"キャンセル"_qs);
}

void TestGetDate::okShowsDayCodes_data()
{
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("label");
    // The number is padded to three digits, and month and day to two, but the era year is not:
    // 2010 is H22 (2010 - 1988), 2024 is R6 (2024 - 2018).
    QTest::newRow("1 January") << QDate(2010, 1, 1) << u"001"_qs << u"H22/01/01"_qs;
    QTest::newRow("31 December of a leap year") << QDate(2024, 12, 31) << u"366"_qs << u"R6/12/31"_qs;
}

void TestGetDate::okShowsDayCodes()
{
    QFETCH(QDate, date);
    QFETCH(QString, code);
    QFETCH(QString, label);
    QPoint pointerOnShow;
    bool calendarFocused = false;
    m_app->getDate->BitBtn1->setFocus(); // left there by an earlier use
    const int result = runPicker([&](TGet_Date *picker) {
        // Read before any other step, so it is the place where showing the dialog left the
        // pointer.
        pointerOnShow = QCursor::pos();
        // Focus can arrive later than activation, so this waits until the focused widget belongs
        // to the picker. focusWidget() is null while nothing has the focus, hence the test before
        // window().
        const bool active = QTest::qWaitFor(
            [picker] { return QApplication::focusWidget() && QApplication::focusWidget()->window() == picker; });
        calendarFocused = active && picker->MonthCalendarEx1->hasFocus();
        picker->MonthCalendarEx1->setSelectedDate(date);
        QTest::mouseClick(picker->BitBtn2, Qt::LeftButton);
    });

    QCOMPARE(result, int(QDialog::Accepted));
    QVERIFY(!m_app->getDate->isVisible());
    // FormShow put the pointer on the day cells and the focus in the calendar.
    QCOMPARE(pointerOnShow, m_app->getDate->MonthCalendarEx1->mapToGlobal(QPoint(66, 116)));
    // The fixed point above would prove little if the layout moved, so it must also lie within the
    // table of days.
    QVERIFY(dayView()->geometry().contains(m_app->getDate->MonthCalendarEx1->mapFromGlobal(pointerOnShow)));
    QVERIFY(calendarFocused);
    QCOMPARE(m_app->main->Panel2->text(), code);
    QCOMPARE(m_app->main->Panel3->text(), label);
    // Confirming with the button puts the pointer back on the date button; a double click does
    // not, see doubleClickAppliesWherePointerIs().
    QCOMPARE(QCursor::pos(), dateButtonPoint());
    QCOMPARE(m_app->getDate->observationDate(), date);
}

void TestGetDate::cancelKeepsPanelsButCalendarDay_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("キャンセル") << u"button"_qs;
    QTest::newRow("close box") << u"close"_qs;
    QTest::newRow("Escape") << u"escape"_qs;
}

// Leaving without O K keeps the panels but does not put the calendar back, so the picker and the
// panels can show different days until the next O K.
void TestGetDate::cancelKeepsPanelsButCalendarDay()
{
    QFETCH(QString, how);
    const QString code = m_app->main->Panel2->text();
    const QString label = m_app->main->Panel3->text();
    // 40 days is more than any month has, so the calendar must also turn its page, and a past day
    // is not refused when it is confirmed below.
    const QDate moved = QDate::currentDate().addDays(-40);
    const int result = runPicker([&](TGet_Date *picker) {
        picker->MonthCalendarEx1->setSelectedDate(moved);
        if (how == u"button"_qs)
            QTest::mouseClick(picker->BitBtn1, Qt::LeftButton);
        else if (how == u"close"_qs)
            picker->close();
        else
            QTest::keyClick(picker, Qt::Key_Escape);
    });

    QCOMPARE(result, int(QDialog::Rejected));
    QCOMPARE(m_app->main->Panel2->text(), code);
    QCOMPARE(m_app->main->Panel3->text(), label);
    // The next download run takes the day the calendar shows.
    QCOMPARE(m_app->getDate->observationDate(), moved);

    // Reopening shows that day again; confirming it now reaches the panels.
    QDate shownOnReopen;
    runPicker([&](TGet_Date *picker) {
        shownOnReopen = picker->observationDate();
        QTest::mouseClick(picker->BitBtn2, Qt::LeftButton);
    });
    QCOMPARE(shownOnReopen, moved);
    // dayCodesFor() takes a date with a time, so the day is given as its first moment.
    QCOMPARE(m_app->main->Panel2->text(), dayCodesFor(moved.startOfDay()).dayOfYear);
}

void TestGetDate::doubleClickAppliesWherePointerIs()
{
    // The first day of Reiwa, so the label must be R1 and not H31. Its number is 31 + 28 + 31 + 30
    // + 1 = 121.
    const QDate day(2019, 5, 1);
    QPoint pointerBefore;
    const int result = runPicker([&](TGet_Date *picker) {
        picker->MonthCalendarEx1->setSelectedDate(day);
        QTableView *view = dayView();
        // Selecting the day made its cell the current one. visualRect() is in viewport
        // coordinates, which is why the double click goes to the viewport and not to the table.
        const QPoint cell = view->visualRect(view->currentIndex()).center();
        pointerBefore = QCursor::pos();
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, cell);
    });

    QCOMPARE(result, int(QDialog::Accepted));
    QCOMPARE(m_app->main->Panel2->text(), u"121"_qs);
    QCOMPARE(m_app->main->Panel3->text(), u"R1/05/01"_qs);
    QCOMPARE(QCursor::pos(), pointerBefore);
    // Without this the comparison above would also pass if the pointer had been on the date button
    // all along.
    QVERIFY(QCursor::pos() != dateButtonPoint());
}

void TestGetDate::calendarLook()
{
    QCalendarWidget *calendar = m_app->getDate->MonthCalendarEx1;
    QCOMPARE(calendar->firstDayOfWeek(), Qt::Sunday);
    QCOMPARE(calendar->locale().language(), QLocale::Japanese);
    QTableView *view = dayView();
    QAbstractItemModel *model = view->model();
    // The whole week and all six weeks fit the calendar's 192 × 204 pixels, unscrolled.
    m_app->getDate->show();
    // Shown directly and not through the date button, so the test goes on while the window is
    // open. Sizes and cell positions are read after the window is laid out.
    QVERIFY(QTest::qWaitForWindowExposed(m_app->getDate));
    QCOMPARE(calendar->size(), QSize(192, 204));
    // Row 0 of the table holds the names of the weekdays and rows 1 to 6 the weeks, so column 6
    // and row 6 are the last ones that must fit. A first column at 0 means nothing is scrolled
    // sideways.
    QCOMPARE(view->columnViewportPosition(0), 0);
    QVERIFY(view->columnViewportPosition(6) + view->columnWidth(6) <= view->viewport()->width());
    QVERIFY(view->rowViewportPosition(6) + view->rowHeight(6) <= view->viewport()->height());
    m_app->getDate->hide();

    // Selecting a day turns the calendar to its month, so the current index is then that day's
    // cell. The colour comes from the model, not from painted pixels, and each call leaves the
    // page changed for the checks after it.
    auto foregroundOf = [&](QDate d) {
        calendar->setSelectedDate(d);
        return model->data(view->currentIndex(), Qt::ForegroundRole).value<QColor>();
    };
    const QColor red(255, 0, 0);
    const QColor silver(192, 192, 192);

    // Days after today in Japan are grey, a Sunday or a holiday too; today is not.
    const QDate today = TGet_Date::todayInJapan();
    QCOMPARE(foregroundOf(today.addDays(1)), JapaneseCalendar::FutureColour);
    // 45 days ahead is on a later page, so the grey must also be there after the month has
    // changed.
    QCOMPARE(foregroundOf(today.addDays(45)), JapaneseCalendar::FutureColour);
    QVERIFY(foregroundOf(today) != JapaneseCalendar::FutureColour);

    // May 2019: Sunday 28 April opens the first row; 1 May is Wednesday.
    QCOMPARE(foregroundOf(QDate(2019, 5, 1)), red); // accession day
    QCOMPARE(foregroundOf(QDate(2019, 5, 5)), red); // Sunday and holiday
    QCOMPARE(foregroundOf(QDate(2019, 5, 6)), red); // substitute
    QVERIFY(foregroundOf(QDate(2019, 5, 7)) != red); // Tuesday
    QVERIFY(foregroundOf(QDate(2019, 5, 11)) != red); // Saturday is no holiday
    QCOMPARE(foregroundOf(QDate(2019, 5, 12)), red); // Sunday
    // Reads the page that the last call left, May 2019, whose first week begins with 28 April.
    QCOMPARE(model->data(model->index(1, 0), Qt::DisplayRole).toInt(), 28);
    // 28 April is a Sunday, yet it is silver: belonging to the neighbouring month goes before the
    // red of a Sunday.
    QCOMPARE(model->data(model->index(1, 0), Qt::ForegroundRole).value<QColor>(), silver);
    QCOMPARE(model->data(model->index(0, 0), Qt::DisplayRole).toString(), u"日"_qs);

    // Turning the page marks the new month's holidays.
    QCOMPARE(foregroundOf(QDate(2021, 8, 9)), red); // substitute for mountain day
    // In 2021 the holiday was on Sunday 8 August, which made Monday the 9th the substitute and
    // left Wednesday the 11th an ordinary day.
    QVERIFY(foregroundOf(QDate(2021, 8, 11)) != red); // moved away that year
}

// 期間: the calendar's day is 開始日, 終了日 beside it; the panels show the range, and the
// download asks for it. A backwards or too long range keeps the picker open with a message.
void TestGetDate::rangeOfDays()
{
    QStringList errors;
    // Collects the messages so they can be counted. The sink refers to the local list, so it has
    // to be taken out again before the list goes.
    ErrorBox::setSink([&errors](const QString &text) { errors << text; });
    int result = runPicker([&](TGet_Date *picker) {
        picker->MonthCalendarEx1->setSelectedDate(QDate(2026, 4, 15));
        // A failed QVERIFY in here leaves just this function, not the test. runPicker() then ends
        // the picker with -1, so the comparison of the result fails as well.
        QVERIFY(!picker->FirstDateLabel->isVisible());
        // Aims at the box at the left edge: the middle of a wide check box can lie beyond its
        // text, where a click does nothing.
        QTest::mouseClick(picker->RangeCheck, Qt::LeftButton, {}, QPoint(8, picker->RangeCheck->height() / 2));
        // The calendar's day is named as the first day under it.
        QVERIFY(picker->FirstDateLabel->isVisible());
        QCOMPARE(picker->FirstDateLabel->text(), u"開始日: 2026/04/15"_qs);
        // Both ends count: 15 to 30 April is 16 days and 1 to 16 May another 16, one more than the
        // 31 allowed.
        picker->LastDateEdit->setDate(QDate(2026, 5, 16)); // 32 days
        QTest::mouseClick(picker->BitBtn2, Qt::LeftButton);
        QVERIFY(picker->isVisible());
        // One day before the first day, the smallest backwards range.
        picker->LastDateEdit->setDate(QDate(2026, 4, 14));
        QTest::mouseClick(picker->BitBtn2, Qt::LeftButton);
        QVERIFY(picker->isVisible());
        picker->LastDateEdit->setDate(QDate(2026, 4, 17));
        QTest::mouseClick(picker->BitBtn2, Qt::LeftButton);
    });
    QCOMPARE(result, int(QDialog::Accepted));
    // One message for each refused range and none for the accepted one. The first belongs to the
    // range that was too long.
    QCOMPARE(errors.size(), 2);
    QVERIFY2(errors.first().contains(u"31 日"_qs), qPrintable(errors.first()));
    // 15 April is day 31 + 28 + 31 + 15 = 105, and 2026 is R8 (2026 - 2018).
    QCOMPARE(m_app->main->Panel2->text(), u"105～\n107"_qs);
    QCOMPARE(m_app->main->Panel3->text(), u"R8/04/15～\nR8/04/17"_qs);
    QVERIFY2(m_app->main->Panel3->toolTip().contains(u"2026/04/15～2026/04/17 (3 日間"_qs),
        qPrintable(m_app->main->Panel3->toolTip()));
    const DownloadRequest request = m_app->main->downloadController()->currentRequest();
    // The extra parentheses keep the macro from splitting the list at its commas.
    QCOMPARE(request.days(), (QList<QDate> { QDate(2026, 4, 15), QDate(2026, 4, 16), QDate(2026, 4, 17) }));

    // Back to one day: the panels and the request follow.
    result = runPicker([&](TGet_Date *picker) {
        // No date is set here: the calendar still has 15 April from the opening before, and that
        // becomes the single day.
        picker->RangeCheck->setChecked(false);
        QTest::mouseClick(picker->BitBtn2, Qt::LeftButton);
    });
    QCOMPARE(result, int(QDialog::Accepted));
    QCOMPARE(m_app->main->Panel2->text(), u"105"_qs);
    QCOMPARE(m_app->main->Panel3->text(), u"R8/04/15"_qs);
    QCOMPARE(m_app->main->downloadController()->currentRequest().days(), QList<QDate> { QDate(2026, 4, 15) });
    ErrorBox::setSink({});
}

// A range shows both days whole with their day numbers, on two lines within the side
// column, at the default size and maximised; one day again is one line at the designed height.
void TestGetDate::rangeReadsWhole_data()
{
    QTest::addColumn<QDate>("first");
    QTest::addColumn<QDate>("last");
    QTest::addColumn<QString>("era");
    QTest::addColumn<QString>("days");
    // The second number is lower than the first, and the era year changes as well, so neither end
    // can be worked out from the other.
    QTest::newRow("across New Year") << QDate(2026, 12, 31) << QDate(2027, 1, 2) << u"R8/12/31～\nR9/01/02"_qs
                                     << u"365～\n002"_qs;
    QTest::newRow("within a month") << QDate(2026, 4, 15) << QDate(2026, 4, 17) << u"R8/04/15～\nR8/04/17"_qs
                                    << u"105～\n107"_qs;
    // The two days belong to different eras: 29 April is day 119 of H31 and 2 May day 122 of R1.
    QTest::newRow("across the era") << QDate(2019, 4, 29) << QDate(2019, 5, 2) << u"H31/04/29～\nR1/05/02"_qs
                                    << u"119～\n122"_qs;
}

void TestGetDate::rangeReadsWhole()
{
    QFETCH(QDate, first);
    QFETCH(QDate, last);
    QFETCH(QString, era);
    QFETCH(QString, days);
    TMain *w = m_app->main;
    // Taken while the panels show a single day, as the height both must return to at the end.
    const int singleHeight = w->Panel3->height();
    int result = runPicker([&](TGet_Date *picker) {
        picker->MonthCalendarEx1->setSelectedDate(first);
        QTest::mouseClick(picker->RangeCheck, Qt::LeftButton, {}, QPoint(8, picker->RangeCheck->height() / 2));
        picker->LastDateEdit->setDate(last);
        QTest::mouseClick(picker->BitBtn2, Qt::LeftButton);
    });
    QCOMPARE(result, int(QDialog::Accepted));
    QCOMPARE(w->Panel3->text(), era);
    QCOMPARE(w->Panel2->text(), days);

    for (const QSize size : { w->minimumSize(), QSize(1920, 1050) }) {
        w->resize(size);
        // The window system may apply a new size later, so the geometry below is read after the
        // size has really arrived.
        QTRY_COMPARE(w->size(), size);
        for (Panel *panel : { w->Panel2, w->Panel3 }) {
            const QRect room = panel->contentsRect();
            // Each line is measured by itself, as the break is part of the text; the width has to
            // hold the longer of the two.
            for (const QString &line : panel->text().split(u'\n'))
                QVERIFY2(panel->fontMetrics().horizontalAdvance(line) <= room.width(), qPrintable(line));
            QVERIFY2(2 * panel->fontMetrics().height() <= room.height(), qPrintable(panel->objectName()));
            // Strict comparisons: the taller panels may not share even one row of pixels with the
            // text below or the button above.
            QVERIFY(panel->geometry().bottom() < w->RichEdit1->geometry().top());
            QVERIFY(panel->geometry().top() > w->BitBtn3->geometry().bottom());
        }
    }
    w->resize(w->minimumSize());

    result = runPicker([&](TGet_Date *picker) {
        // The box is still ticked from the first opening, so this click clears it.
        QTest::mouseClick(picker->RangeCheck, Qt::LeftButton, {}, QPoint(8, picker->RangeCheck->height() / 2));
        QTest::mouseClick(picker->BitBtn2, Qt::LeftButton);
    });
    QCOMPARE(result, int(QDialog::Accepted));
    QCOMPARE(w->Panel2->text(), dayCodesFor(first.startOfDay()).dayOfYear);
    QCOMPARE(w->Panel3->height(), singleHeight);
    QCOMPARE(w->Panel2->height(), singleHeight);
}

// A day after today has no data yet: the picker says so and stays open; today itself is taken.
void TestGetDate::futureDaysRefused()
{
    QStringList errors;
    ErrorBox::setSink([&errors](const QString &text) { errors << text; });
    // The limit is the date in Japan, which can differ from the local date of the machine running
    // the test.
    const QDate today = TGet_Date::todayInJapan();
    const int result = runPicker([&](TGet_Date *picker) {
        picker->MonthCalendarEx1->setSelectedDate(today.addDays(1));
        QTest::mouseClick(picker->BitBtn2, Qt::LeftButton);
        QVERIFY(picker->isVisible());
        // The first day is valid now and the range is 4 days long, so the next refusal can come
        // only from its last day.
        picker->MonthCalendarEx1->setSelectedDate(today.addDays(-1));
        picker->RangeCheck->setChecked(true);
        picker->LastDateEdit->setDate(today.addDays(2));
        QTest::mouseClick(picker->BitBtn2, Qt::LeftButton);
        QVERIFY(picker->isVisible());
        // The same range ending today is accepted, which puts the limit exactly between today and
        // tomorrow.
        picker->LastDateEdit->setDate(today);
        QTest::mouseClick(picker->BitBtn2, Qt::LeftButton);
    });
    ErrorBox::setSink({});
    QCOMPARE(result, int(QDialog::Accepted));
    QCOMPARE(errors.size(), 2);
    QVERIFY2(errors.first().contains(today.addDays(1).toString(u"yyyy/MM/dd"_qs)), qPrintable(errors.first()));
    QVERIFY2(errors.first().contains(u"まだ来ていない日"_qs), qPrintable(errors.first()));
    QCOMPARE(m_app->getDate->lastDate(), today);
}

// The time window and the range picked last are there again at the next start.
void TestGetDate::choicesKeptForNextStart()
{
    TTime_Color *times = m_app->timeColor;
    QTest::mouseClick(m_app->main->BitBtn2, Qt::LeftButton);
    QVERIFY(QTest::qWaitForWindowExposed(times));
    QTest::mouseClick(times->labelPanel(6), Qt::LeftButton);
    // Choosing a time window closes the dialog without a further button, perhaps not within the
    // click itself.
    QTRY_VERIFY(!times->isVisible());
    const int result = runPicker([&](TGet_Date *picker) {
        picker->MonthCalendarEx1->setSelectedDate(QDate(2026, 4, 15));
        picker->RangeCheck->setChecked(true);
        picker->LastDateEdit->setDate(QDate(2026, 4, 17));
        QTest::mouseClick(picker->BitBtn2, Qt::LeftButton);
    });
    QCOMPARE(result, int(QDialog::Accepted));
    const QString window = m_app->main->Panel1->text();
    QVERIFY(m_app->main->close());
    // Must come before the next start: assigning a new application straight away would build it
    // while the old one still existed.
    m_app.reset();

    m_app = std::make_unique<KijunApplication>(TestConfig::loopback(m_folder->path()));
    // The new window is not shown and the picker not opened, so everything checked from here on
    // was restored by the start itself.
    QCOMPARE(m_app->state.timeWindowIndex, 6);
    QCOMPARE(m_app->main->Panel1->text(), window);
    QCOMPARE(m_app->main->Panel2->text(), u"105～\n107"_qs);
    QCOMPARE(m_app->main->Panel3->text(), u"R8/04/15～\nR8/04/17"_qs);
    QCOMPARE(m_app->main->downloadController()->currentRequest().days(),
        (QList<QDate> { QDate(2026, 4, 15), QDate(2026, 4, 16), QDate(2026, 4, 17) }));
    // Kept apart from the settings file, whose layout the earlier releases share, but in the
    // same folder.
    QVERIFY(QFile::exists(m_folder->file(u"choices.ini"_qs)));
}

void TestGetDate::oldChoicesMovedOnce_data()
{
    QTest::addColumn<AppConfig::FolderKind>("kind");
    QTest::addColumn<bool>("moved");
    QTest::newRow("installed: the user's folder") << AppConfig::FolderKind::User << true;
    // A portable copy keeps to its own folder and leaves the installed program's file alone.
    QTest::newRow("portable copy") << AppConfig::FolderKind::Program << false;
}

// An installed program's choices from where earlier versions kept them
// (~/.config/kijun/choices.ini) move beside its other files at the first start, once: an
// old file that turns up later does not replace them.
void TestGetDate::oldChoicesMovedOnce()
{
    QFETCH(AppConfig::FolderKind, kind);
    QFETCH(bool, moved);
    m_app.reset();
    // Sends Qt's standard paths to a test location. It has to come before oldChoicesFile(), or the
    // file written and deleted below would be in the user's real folder.
    QStandardPaths::setTestModeEnabled(true);
    const QString old = PickerController::oldChoicesFile();
    QVERIFY2(old.contains(u"qttest"_qs), qPrintable(old)); // never the user's own
    // Writes the choices as a plain file, making its folder if needed. An empty `last` stands for
    // a single day, and the file is closed when the function returns.
    const auto writeOld = [&old](int window) {
        QDir().mkpath(QFileInfo(old).absolutePath());
        QFile file(old);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QStringLiteral("[last]\nwindow=%1\nfirst=2026-04-15\nlast=\n").arg(window).toUtf8());
    };
    writeOld(4);
    AppConfig config = TestConfig::loopback(m_folder->path());
    config.folderKind = kind;
    m_app = std::make_unique<KijunApplication>(config);
    QCOMPARE(m_app->state.timeWindowIndex, moved ? 4 : int(RunState::DefaultTimeWindow));
    // Moved, not copied: exactly one of the two files exists afterwards, the new one for the
    // installed program and the old one for the portable copy.
    QCOMPARE(QFile::exists(old), !moved);
    QCOMPARE(QFile::exists(config.choicesFile), moved);
    // The portable row ends here and removes the old file, so that it cannot reach a later row or
    // run.
    if (!moved) {
        QFile::remove(old);
        return;
    }
    QCOMPARE(m_app->main->Panel3->text(), u"R8/04/15"_qs);
    QVERIFY(m_app->main->close());
    m_app.reset();

    // A window other than 4 shows which file was read: 7 at the next start would mean that the
    // late file had replaced the moved choices.
    writeOld(7);
    m_app = std::make_unique<KijunApplication>(config);
    QCOMPARE(m_app->state.timeWindowIndex, 4);
    // The late file is ignored and also left in its place, so the test deletes it itself.
    QVERIFY(QFile::exists(old));
    QFile::remove(old);
}

QTEST_MAIN(TestGetDate)
#include "tst_getdate.moc"
