/*
 * Drives the time picker with mouse and key events and checks what the user sees: panel geometry
 * and colours, the main window's panel, and the pointer position. Before a test runs, init builds
 * a new application on its own folder, and cleanup takes both down again, so a choice made in one
 * test cannot reach the next. Expected labels and colours come partly from SharedTables and partly
 * from fixed values.
 */
#include "pickers/TTime_Color.h"
#include "app/KijunApplication.h"
#include "widgets/Panel.h"
#include "core/RunState.h"
#include "core/SharedTables.h"
#include "app/TMain.h"

#include "TestConfig.h"
#include "TestFolder.h"

#include <QCursor>
#include <QPushButton>
#include <QTest>

class TestTimeColor : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void panelsFormTheStaircase();
    void panelClickChooses_data();
    void panelClickChooses();
    void closeBoxKeepsChoiceAndMovesPointer();
    void openingAgainOnlyRaises();
    void mainPanel1OpensPicker();

private:
    // Worked out at each call from the main window's current place on the screen, so it still
    // holds if the window has moved.
    QPoint timeButtonPoint() const { return m_app->main->mapToGlobal(m_app->main->BitBtn2->pos() + QPoint(20, 20)); }
    void openPicker()
    {
        // The click puts the pointer on the button and opens the picker. Waiting for exposure
        // keeps later clicks and pointer checks from running before the window is shown.
        QTest::mouseClick(m_app->main->BitBtn2, Qt::LeftButton);
        QVERIFY(QTest::qWaitForWindowExposed(m_app->timeColor));
    }

    // Declared before m_app because members are destroyed in reverse order: the application goes
    // before the folder whose path it was given. cleanup keeps the same order.
    std::unique_ptr<TestFolder> m_folder;
    std::unique_ptr<KijunApplication> m_app;
};

void TestTimeColor::init()
{
    m_folder = std::make_unique<TestFolder>();
    m_app = std::make_unique<KijunApplication>(TestConfig::loopback(m_folder->path()));
    m_app->main->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_app->main));
}

void TestTimeColor::cleanup()
{
    m_app.reset();
    m_folder.reset();
}

void TestTimeColor::panelsFormTheStaircase()
{
    TTime_Color *picker = m_app->timeColor;
    QCOMPARE(picker->windowTitle(), u"時間指定"_qs);
    QCOMPARE(picker->size(), QSize(577, 330));
    QVERIFY(!picker->isVisible());
    // The steps are not even (33 pixels, but 34 and 31 at the end), so the positions are listed.
    // The list has nine entries and must grow with WindowCount.
    const int labelLefts[] = { 113, 113, 146, 179, 212, 245, 278, 312, 343 };
    for (int i = 0; i < TTime_Color::WindowCount; ++i) {
        const QColor colour = windowsColour(SharedTables::timeWindow(i).windowsColour);
        // Number panels start at Panel10 and labels at Panel1, so window 5 has Panel15 and Panel6.
        auto *number = picker->findChild<Panel *>(QStringLiteral("Panel%1").arg(10 + i));
        auto *label = picker->findChild<Panel *>(QStringLiteral("Panel%1").arg(1 + i));
        QVERIFY(number && label);
        QCOMPARE(number->text(), QString::number(i));
        QCOMPARE(label->text(), SharedTables::timeWindowLabel(i));
        QCOMPARE(number->geometry(), QRect(17, 16 + 33 * i, 40, 25));
        QCOMPARE(label->geometry(), QRect(labelLefts[i], 16 + 33 * i, i == 0 ? 440 : 209, 25));
        QCOMPARE(number->property("tag").toInt(), i);
        QCOMPARE(label->property("tag").toInt(), i);
        QCOMPARE(number->colour(), colour);
        QCOMPARE(label->colour(), colour);
    }
    // A literal colour ties the table to a known value, since the loop takes its expected colours
    // from that same table.
    QCOMPARE(picker->labelPanel(5)->colour(), QColor(0, 255, 0));
}

void TestTimeColor::panelClickChooses_data()
{
    QTest::addColumn<QString>("panel");
    QTest::addColumn<int>("index");
    QTest::addColumn<QColor>("colour");
    // Panel15 and Panel6 stand in the same row, so both must choose index 5.
    QTest::newRow("number panel 5") << u"Panel15"_qs << 5 << QColor(0, 255, 0);
    QTest::newRow("label panel 5") << u"Panel6"_qs << 5 << QColor(0, 255, 0);
    QTest::newRow("whole day") << u"Panel1"_qs << 0 << QColor(255, 128, 255);
    QTest::newRow("number panel 8") << u"Panel18"_qs << 8 << QColor(255, 128, 64);
}

void TestTimeColor::panelClickChooses()
{
    QFETCH(QString, panel);
    QFETCH(int, index);
    QFETCH(QColor, colour);
    openPicker();
    auto *target = m_app->timeColor->findChild<Panel *>(panel);
    QVERIFY(target);
    QTest::mouseClick(target, Qt::LeftButton);

    QCOMPARE(m_app->state.timeWindowIndex, index);
    QCOMPARE(windowsColour(m_app->state.timeWindowColour), colour);
    QCOMPARE(m_app->main->Panel1->text(), SharedTables::timeWindowLabel(index));
    QCOMPARE(m_app->main->Panel1->colour(), colour);
    QVERIFY(!m_app->timeColor->isVisible());
    QCOMPARE(QCursor::pos(), timeButtonPoint());
}

void TestTimeColor::closeBoxKeepsChoiceAndMovesPointer()
{
    openPicker();
    QCOMPARE(QCursor::pos(), m_app->timeColor->mapToGlobal(QPoint(141, 182)));
    QVERIFY(m_app->timeColor->close());

    QVERIFY(!m_app->timeColor->isVisible());
    // Nothing was clicked, so the choice is still the one a new application starts with.
    QCOMPARE(m_app->state.timeWindowIndex, 2);
    QCOMPARE(m_app->main->Panel1->text(), SharedTables::timeWindowLabel(2));
    QCOMPARE(m_app->main->Panel1->colour(), QColor(0, 128, 255));
    QCOMPARE(QCursor::pos(), timeButtonPoint());

    // Escape closes it the same way.
    openPicker();
    QTest::keyClick(m_app->timeColor, Qt::Key_Escape);
    QVERIFY(!m_app->timeColor->isVisible());
    QCOMPARE(QCursor::pos(), timeButtonPoint());
}

void TestTimeColor::openingAgainOnlyRaises()
{
    openPicker();
    const QPoint elsewhere = m_app->main->mapToGlobal(QPoint(300, 300));
    // Moving the pointer away first makes a second jump into the picker visible as a changed
    // position.
    QCursor::setPos(elsewhere);
    // The button pressed where the cursor is not: click() leaves the cursor where it is.
    m_app->main->BitBtn2->click();
    QVERIFY(m_app->timeColor->isVisible());
    QCOMPARE(QCursor::pos(), elsewhere);
}

void TestTimeColor::mainPanel1OpensPicker()
{
    QTest::mouseClick(m_app->main->Panel1, Qt::LeftButton);
    QVERIFY(QTest::qWaitForWindowExposed(m_app->timeColor));
    // Centred on the main window.
    const QPoint offset = m_app->timeColor->frameGeometry().center() - m_app->main->frameGeometry().center();
    // Halving odd sizes can shift a centre by a pixel. An offset of (1,-1) adds up to 2 and
    // passes; (2,1) does not.
    QVERIFY2(offset.manhattanLength() <= 2, qPrintable(QStringLiteral("%1,%2").arg(offset.x()).arg(offset.y())));
}

QTEST_MAIN(TestTimeColor)
#include "tst_timecolor.moc"
