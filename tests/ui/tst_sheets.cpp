// SPDX-License-Identifier: MIT
// Message and choice sheets: results of each way out, the close-once rule, a window that goes
// away while a question is open, and an event loop that keeps running meanwhile.
#include "ui/look.h"
#include "ui/sheets.h"

#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMainWindow>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

using namespace kq;

namespace {

// Returns the first child button whose text matches exactly, or nullptr when none does.
QPushButton* buttonByText(QFrame* sheet, const QString& text)
{
    for (QPushButton* button : sheet->findChildren<QPushButton*>()) {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}

} // namespace

class SheetsTest : public QObject
{
    Q_OBJECT
private slots:
    // Runs before each test: a fresh, active main window, so focus checks and key events have a
    // target.
    void init()
    {
        m_window = std::make_unique<QMainWindow>();
        m_window->resize(1200, 800);
        m_window->show();
        m_window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    }
    // Destroying the window after each test also takes away any sheet still open on it.
    void cleanup() { m_window.reset(); }

    // Every way out is tried in both looks. Buttons answer 1, 2 in list order, while BACK, Escape
    // and a click beside the content all answer 0.
    void askResults_data()
    {
        QTest::addColumn<bool>("console");
        QTest::addColumn<QString>("way");
        QTest::addColumn<int>("result");
        for (bool console : {false, true}) {
            const char* style = console ? "console" : "classic";
            QTest::addRow("%s yes", style) << console << "Yes" << 1;
            QTest::addRow("%s no", style) << console << "No" << 2;
            QTest::addRow("%s back", style) << console << "BACK" << 0;
            QTest::addRow("%s escape", style) << console << "escape" << 0;
            QTest::addRow("%s click beside", style) << console << "beside" << 0;
        }
    }
    void askResults()
    {
        QFETCH(bool, console);
        QFETCH(QString, way);
        QFETCH(int, result);
        // The look is a global setting, so it is reset at the end so that later tests get the
        // classic look.
        setConsoleLook(console);
        QWidget* window = m_window.get();
        std::optional<int> answer;
        askSheet(window, QStringLiteral("Online"), QStringLiteral("Continue?"),
                 {QStringLiteral("Yes"), QStringLiteral("No")}, [&answer](int a) { answer = a; });
        QFrame* sheet = topSheet(window);
        QVERIFY(sheet);
        QVERIFY(!answer);
        {
            if (way == QLatin1String("escape")) {
                QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                // Escape goes to the focused widget when there is one, otherwise straight to the
                // sheet.
                QApplication::sendEvent(QApplication::focusWidget() ? QApplication::focusWidget() : sheet,
                                        &press);
            } else if (way == QLatin1String("beside")) {
                // Point (5, 5) is in the sheet's own coordinates; the sheet covers the whole
                // window, so this lands beside its content.
                QTest::mouseClick(sheet, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
            } else {
                QPushButton* button = buttonByText(sheet, way);
                QVERIFY(button);
                button->click();
            }
        }
        // The answer is checked right after the click, so the callback has run by the time click()
        // returns, and the sheet is gone too.
        QCOMPARE(answer, std::optional<int>(result));
        QVERIFY(!topSheet(window));
        setConsoleLook(false);
    }

    // An empty button list gives a single focused OK button that answers 1.
    void noButtonsGivesOk()
    {
        QWidget* window = m_window.get();
        std::optional<int> answer;
        QFrame* sheet = askSheet(window, QStringLiteral("Note"), QStringLiteral("Saved."), {},
                                 [&answer](int a) { answer = a; });
        QPushButton* ok = buttonByText(sheet, QStringLiteral("OK"));
        QVERIFY(ok);
        QVERIFY(ok->hasFocus());
        ok->click();
        QCOMPARE(answer, std::optional<int>(1));
    }

    // The text label named "sheetText" shows markup as plain text.
    void messageIsPlainText()
    {
        askSheet(m_window.get(), QStringLiteral("Note"), QStringLiteral("<b>name</b>"));
        QFrame* sheet = topSheet(m_window.get());
        QVERIFY(sheet);
        auto* text = sheet->findChild<QLabel*>(QStringLiteral("sheetText"));
        QVERIFY(text);
        QCOMPARE(text->textFormat(), Qt::PlainText);
        closeSheet(sheet, 0);
    }

    // askSheet returns without waiting for an answer; the sheet fills the window's rect and is
    // deleted some time after OK is clicked.
    void returnsAtOnce()
    {
        QFrame* sheet = askSheet(m_window.get(), QStringLiteral("Launcher"), QStringLiteral("Saved"));
        QCOMPARE(topSheet(m_window.get()), sheet);
        QVERIFY(sheet);
        QCOMPARE(sheet->geometry(), m_window->rect());
        QPointer<QFrame> guard(sheet);
        buttonByText(sheet, QStringLiteral("OK"))->click();
        QTRY_VERIFY(guard.isNull());
    }

    // Only the first close counts: the second closeSheet neither changes the result nor calls the
    // callback again.
    void firstCloseWins()
    {
        const Sheet sheet = openSheet(m_window.get(), QStringLiteral("Title"));
        QList<int> answers;
        onSheetClosed(sheet.frame, [&answers](int a) { answers << a; });
        closeSheet(sheet.frame, 2);
        closeSheet(sheet.frame, 1);
        QCOMPARE(answers, QList<int>{2});
        // A callback set after the close still learns the result.
        onSheetClosed(sheet.frame, [&answers](int a) { answers << a; });
        QCOMPARE(answers, (QList<int>{2, 2}));
    }

    // A 5 ms timer must tick at least three times while the question is open, which shows that no
    // blocking wait holds the event loop.
    void timersRunWhileAQuestionIsOpen()
    {
        // The link, the game's status poll and the window tick are timers: they must keep
        // firing while the player reads a question.
        int ticks = 0;
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, [&ticks] { ++ticks; });
        tick.start(5);
        std::optional<int> answer;
        askSheet(m_window.get(), QStringLiteral("Online"), QStringLiteral("Continue?"),
                 {QStringLiteral("Yes"), QStringLiteral("No")}, [&answer](int a) { answer = a; });
        QTRY_VERIFY(ticks >= 3);
        QVERIFY(!answer);
        buttonByText(topSheet(m_window.get()), QStringLiteral("No"))->click();
        QCOMPARE(answer, std::optional<int>(2));
    }

    // Sheets stack: topSheet is the newest, and closing it makes the one below the top again.
    void stackedSheetsTopIsNewest()
    {
        const Sheet first = openSheet(m_window.get(), QStringLiteral("One"));
        const Sheet second = openSheet(m_window.get(), QStringLiteral("Two"));
        QCOMPARE(topSheet(m_window.get()), second.frame);
        QCOMPARE(openSheets(m_window.get()).size(), 2);
        closeSheet(second.frame, 0);
        QCOMPARE(topSheet(m_window.get()), first.frame);
        closeSheet(first.frame, 0);
        QVERIFY(!topSheet(m_window.get()));
    }

    // Destroying the window removes its open sheet at once, and the callback is never called, even
    // after pending events are processed.
    void windowDestroyedWhileWaiting()
    {
        bool called = false;
        QPointer<QFrame> sheet = askSheet(m_window.get(), QStringLiteral("Online"), QStringLiteral("Continue?"),
                                          {QStringLiteral("Yes"), QStringLiteral("No")},
                                          [&called](int) { called = true; });
        m_window.reset();
        QVERIFY(sheet.isNull());
        QCoreApplication::processEvents();
        QVERIFY(!called);
    }

    // Column counts for a pick sheet with the given number of entries; even 0 entries gives 1
    // column.
    void pickColumnsRule_data()
    {
        QTest::addColumn<int>("entries");
        QTest::addColumn<int>("columns");
        QTest::newRow("20") << 20 << 7;
        QTest::newRow("19") << 19 << 7;
        QTest::newRow("9") << 9 << 4;
        QTest::newRow("4") << 4 << 2;
        QTest::newRow("3") << 3 << 3;
        QTest::newRow("1") << 1 << 1;
        QTest::newRow("0") << 0 << 1;
    }
    void pickColumnsRule()
    {
        QFETCH(int, entries);
        QFETCH(int, columns);
        QCOMPARE(pickColumns(entries), columns);
    }

    // With 20 stages the grid has 7 columns and the current stage's button has focus. Clicking a
    // stage sets the combo's index and emits activated once with that index, and opening the sheet
    // emits nothing.
    void pickSetsTheCombo()
    {
        QComboBox* combo = new QComboBox(m_window.get());
        for (int i = 0; i < 20; ++i)
            combo->addItem(QStringLiteral("Stage %1").arg(i));
        combo->setCurrentIndex(4);
        QSignalSpy activated(combo, &QComboBox::activated);
        QWidget* window = m_window.get();
        pickSheet(window, combo, QStringLiteral("Stage"));
        QFrame* sheet = topSheet(window);
        QVERIFY(sheet);
        QPushButton* current = buttonByText(sheet, QStringLiteral("Stage 4"));
        QVERIFY(current && current->hasFocus());
        QCOMPARE(sheet->findChild<QGridLayout*>()->columnCount(), 7);
        QCOMPARE(activated.size(), 0);
        buttonByText(sheet, QStringLiteral("Stage 11"))->click();
        QCOMPARE(combo->currentIndex(), 11);
        QCOMPARE(activated.size(), 1);
        QCOMPARE(activated.first().first().toInt(), 11);
    }

    // The combo is deleted while its pick sheet is open; clicking a choice must still close the
    // sheet.
    void pickWithComboDeleted()
    {
        QPointer<QComboBox> combo = new QComboBox(m_window.get());
        combo->addItems({QStringLiteral("A"), QStringLiteral("B")});
        QWidget* window = m_window.get();
        pickSheet(window, combo, QStringLiteral("Choose"));
        QFrame* sheet = topSheet(window);
        QVERIFY(sheet);
        delete combo.data();
        buttonByText(sheet, QStringLiteral("B"))->click();
        QVERIFY(combo.isNull());
        QVERIFY(!topSheet(window));
    }

private:
    // Recreated by init for each test and released by cleanup.
    std::unique_ptr<QMainWindow> m_window;
};

QTEST_MAIN(SheetsTest)
#include "tst_sheets.moc"
