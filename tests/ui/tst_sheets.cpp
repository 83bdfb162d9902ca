// SPDX-License-Identifier: MIT
// Message and choice sheets: results of each way out, the close-once rule, and a window that
// goes away while a caller waits.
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

using namespace kq;

namespace {

/// Runs an action on the open sheet once the modal loop is running.
void whenOpen(QWidget* window, std::function<void(QFrame*)> action)
{
    QTimer::singleShot(0, window, [window, action] {
        QFrame* sheet = topSheet(window);
        QVERIFY(sheet);
        action(sheet);
    });
}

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
    void init()
    {
        m_window = std::make_unique<QMainWindow>();
        m_window->resize(1200, 800);
        m_window->show();
        m_window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    }
    void cleanup() { m_window.reset(); }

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
        setConsoleLook(console);
        QWidget* window = m_window.get();
        whenOpen(window, [way](QFrame* sheet) {
            if (way == QLatin1String("escape")) {
                QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                QApplication::sendEvent(QApplication::focusWidget() ? QApplication::focusWidget() : sheet,
                                        &press);
            } else if (way == QLatin1String("beside")) {
                QTest::mouseClick(sheet, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
            } else {
                QPushButton* button = buttonByText(sheet, way);
                QVERIFY(button);
                button->click();
            }
        });
        QCOMPARE(askSheet(window, QStringLiteral("Online"), QStringLiteral("Continue?"),
                          {QStringLiteral("Yes"), QStringLiteral("No")}),
                 result);
        QCOMPARE(openModalLoops(), 0);
        QVERIFY(!topSheet(window));
        setConsoleLook(false);
    }

    void noButtonsGivesOk()
    {
        QWidget* window = m_window.get();
        whenOpen(window, [](QFrame* sheet) {
            QPushButton* ok = buttonByText(sheet, QStringLiteral("OK"));
            QVERIFY(ok);
            const bool focused = ok->hasFocus();
            ok->click();
            QVERIFY(focused);
        });
        QCOMPARE(askSheet(window, QStringLiteral("Note"), QStringLiteral("Saved.")), 1);
    }

    void messageIsPlainText()
    {
        askSheet(m_window.get(), QStringLiteral("Note"), QStringLiteral("<b>name</b>"), {}, false);
        QFrame* sheet = topSheet(m_window.get());
        QVERIFY(sheet);
        auto* text = sheet->findChild<QLabel*>(QStringLiteral("sheetText"));
        QVERIFY(text);
        QCOMPARE(text->textFormat(), Qt::PlainText);
        closeSheet(sheet, 0);
    }

    void nonModalReturnsAtOnce()
    {
        QCOMPARE(askSheet(m_window.get(), QStringLiteral("Launcher"), QStringLiteral("Saved"), {}, false), 0);
        QFrame* sheet = topSheet(m_window.get());
        QVERIFY(sheet);
        QCOMPARE(sheet->geometry(), m_window->rect());
        QPointer<QFrame> guard(sheet);
        buttonByText(sheet, QStringLiteral("OK"))->click();
        QTRY_VERIFY(guard.isNull());
    }

    void firstCloseWins()
    {
        const Sheet sheet = openSheet(m_window.get(), QStringLiteral("Title"));
        closeSheet(sheet.frame, 2);
        closeSheet(sheet.frame, 1);
        QCOMPARE(runSheet(sheet.frame), 2);
    }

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

    void windowDestroyedWhileWaiting()
    {
        QMainWindow* window = m_window.get();
        QTimer::singleShot(0, window, [this] { m_window.reset(); });
        QCOMPARE(askSheet(window, QStringLiteral("Online"), QStringLiteral("Continue?"),
                          {QStringLiteral("Yes"), QStringLiteral("No")}),
                 0);
        QCOMPARE(openModalLoops(), 0);
    }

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

    void pickSetsTheCombo()
    {
        QComboBox* combo = new QComboBox(m_window.get());
        for (int i = 0; i < 20; ++i)
            combo->addItem(QStringLiteral("Stage %1").arg(i));
        combo->setCurrentIndex(4);
        QSignalSpy activated(combo, &QComboBox::activated);
        QWidget* window = m_window.get();
        whenOpen(window, [](QFrame* sheet) {
            QPushButton* current = buttonByText(sheet, QStringLiteral("Stage 4"));
            const bool focused = current && current->hasFocus();
            const int columns = sheet->findChild<QGridLayout*>()->columnCount();
            buttonByText(sheet, QStringLiteral("Stage 11"))->click();
            QVERIFY(focused);
            QCOMPARE(columns, 7);
        });
        pickSheet(window, combo, QStringLiteral("Stage"));
        QCOMPARE(combo->currentIndex(), 11);
        QCOMPARE(activated.size(), 1);
        QCOMPARE(activated.first().first().toInt(), 11);
    }

    void pickWithComboDeleted()
    {
        QPointer<QComboBox> combo = new QComboBox(m_window.get());
        combo->addItems({QStringLiteral("A"), QStringLiteral("B")});
        QWidget* window = m_window.get();
        whenOpen(window, [combo](QFrame* sheet) {
            delete combo.data();
            buttonByText(sheet, QStringLiteral("B"))->click();
        });
        pickSheet(window, combo, QStringLiteral("Choose"));
        QVERIFY(combo.isNull());
        QVERIFY(!topSheet(window));
    }

private:
    std::unique_ptr<QMainWindow> m_window;
};

QTEST_MAIN(SheetsTest)
#include "tst_sheets.moc"
