// SPDX-License-Identifier: MIT
#include "sheets.h"

#include "console_widgets.h"
#include "ui/input/navigator.h"
#include "look.h"
#include "pad_glyphs.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QFile>
#include <utility>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace kq {

namespace {

/// Holds a sheet's result callback; a child of the sheet, so it goes with it.
class SheetAnswer : public QObject
{
public:
    // The fixed object name is how answerOf() finds this holder; only direct children of the sheet
    // are searched.
    explicit SheetAnswer(QObject* sheet) : QObject(sheet) { setObjectName(QStringLiteral("sheetAnswer")); }
    std::function<void(int)> closed;
};

SheetAnswer* answerOf(QFrame* sheet, bool create)
{
    // With create false this is only a lookup, and it returns null while no callback has been
    // registered.
    auto* answer = sheet->findChild<SheetAnswer*>(QStringLiteral("sheetAnswer"), Qt::FindDirectChildrenOnly);
    if (!answer && create)
        answer = new SheetAnswer(sheet);
    return answer;
}

/// The overlay: a click beside the panel or Escape closes it with 0.
class SheetFrame : public QFrame
{
public:
    using QFrame::QFrame;

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        // childAt() finds nothing only on the overlay outside the panel, so a press on the panel
        // never closes the sheet. Every press is accepted, which keeps it from reaching the
        // widgets underneath.
        if (!childAt(event->position().toPoint()))
            closeSheet(this, 0);
        event->accept();
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() == Qt::Key_Escape) {
            closeSheet(this, 0);
            event->accept();
            return;
        }
        // Keys other than Escape go to the base class.
        QFrame::keyPressEvent(event);
    }
};

/// The open sheets of one window, newest last; it also re-lays them when the window changes.
class SheetStack : public QObject
{
public:
    // The stack is parented to the window, so it goes with it. The window's event filter lets it
    // re-place every sheet when the window resizes or re-lays.
    explicit SheetStack(QWidget* window) : QObject(window), m_window(window)
    {
        setObjectName(QStringLiteral("sheetStack"));
        window->installEventFilter(this);
    }

    void push(QFrame* sheet)
    {
        // Sheets already deleted (null QPointers) are pruned before each push and after each
        // removal, so the list holds only live sheets.
        prune();
        m_sheets.append(sheet);
    }
    void remove(QFrame* sheet)
    {
        m_sheets.removeAll(sheet);
        prune();
    }
    // The sheets come back oldest first; topSheet() walks them from the end.
    QList<QFrame*> sheets()
    {
        prune();
        QList<QFrame*> result;
        for (const auto& sheet : m_sheets)
            result.append(sheet.data());
        return result;
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_window &&
            (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest))
            placeSheets(m_window);
        return QObject::eventFilter(watched, event);
    }

private:
    void prune()
    {
        m_sheets.erase(std::remove_if(m_sheets.begin(), m_sheets.end(),
                                      [](const QPointer<QFrame>& s) { return s.isNull(); }),
                       m_sheets.end());
    }
    QWidget* m_window;
    QList<QPointer<QFrame>> m_sheets;
};

SheetStack* stackOf(QWidget* window, bool create)
{
    if (!window)
        return nullptr;
    // Each window has at most one stack, found by its object name among the window's direct
    // children.
    auto* stack = window->findChild<SheetStack*>(QStringLiteral("sheetStack"), Qt::FindDirectChildrenOnly);
    if (!stack && create)
        stack = new SheetStack(window);
    return stack;
}

QWidget* windowOfSheet(QFrame* sheet)
{
    // The sheet's parent is the window it was opened on in openSheet(), which is also where its
    // stack lives.
    return sheet ? sheet->parentWidget() : nullptr;
}

void placeOne(QWidget* window, QFrame* sheet)
{
    // The sheet covers the window below the widget named "bar" while that bar is visible. The top
    // edge is the bar's bottom edge in window coordinates; without a visible bar it is 0.
    int top = 0;
    if (auto* bar = window->findChild<QWidget*>(QStringLiteral("bar")); bar && bar->isVisible())
        top = bar->mapTo(window, QPoint(0, bar->height())).y();
    sheet->setGeometry(0, top, window->width(), window->height() - top);
    auto* panel = sheet->findChild<QFrame*>(QStringLiteral("sheetPanel"), Qt::FindDirectChildrenOnly);
    if (!panel)
        return;
    // The panel may grow to the window width minus 80, capped at 1400, and to the sheet height
    // minus 88 (the outer margins 24 + 64). Example: a 1280×800 window without a bar gives at most
    // 1200×712.
    const int maxWidth = std::min(window->width() - 80, 1400);
    const int maxHeight = std::max(0, sheet->height() - 88);
    panel->setMaximumSize(std::max(0, maxWidth), maxHeight);
    const auto scrolls = panel->findChildren<QScrollArea*>();
    // Only panels with a scroll area get a larger minimum. The height is the first scroll area's
    // content height plus the panel's other height plus 8, at least 640 and at most the maximum
    // height. The width is the window width minus 80, capped at 1100.
    if (!scrolls.isEmpty()) {
        QScrollArea* scroll = scrolls.first();
        int minimum = 640;
        if (scroll->widget()) {
            const int overhead = panel->sizeHint().height() - scroll->sizeHint().height();
            minimum = std::max(minimum, scroll->widget()->sizeHint().height() + overhead + 8);
        }
        panel->setMinimumHeight(std::min(minimum, maxHeight));
        panel->setMinimumWidth(std::max(0, std::min({window->width() - 80, 1400, 1100})));
    }
}

} // namespace

// openSheet() builds the overlay, the panel and a header with its BACK button, and returns the
// panel's layout for the caller to fill. The padDone and padResult properties later record that
// the sheet closed and with which result.
Sheet openSheet(QWidget* window, const QString& title)
{
    Sheet result;
    auto* sheet = new SheetFrame(window);
    sheet->setObjectName(QStringLiteral("sheet"));
    sheet->setAttribute(Qt::WA_StyledBackground);
    sheet->setFocusPolicy(Qt::StrongFocus);
    sheet->setStyleSheet(QStringLiteral(
        "QFrame#sheet { background: rgba(0, 0, 0, 150); }"
        "QFrame#sheetPanel { background: #141416; border: 1px solid #3A3A44; border-radius: 18px; }"));
    sheet->setProperty("padDone", false);
    sheet->setProperty("padResult", 0);
    auto* outer = new QVBoxLayout(sheet);
    outer->setContentsMargins(40, 24, 40, 64);

    auto* panel = new QFrame(sheet);
    panel->setObjectName(QStringLiteral("sheetPanel"));
    panel->setAttribute(Qt::WA_StyledBackground);
    // Until placeOne() runs, the panel starts at least 760 px wide, or at the window width minus
    // 80 when that is smaller.
    panel->setMinimumWidth(std::max(0, std::min(window->width() - 80, 760)));
    outer->addWidget(panel, 0, Qt::AlignCenter);

    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(36, 24, 36, 28);
    layout->setSpacing(14);
    auto* header = new QHBoxLayout;
    auto* heading = new QLabel(title, panel);
    heading->setObjectName(QStringLiteral("gold"));
    heading->setTextFormat(Qt::PlainText);
    if (consoleLook())
        heading->setStyleSheet(QStringLiteral("font-size: 40px; font-weight: 700; color: white;"));
    else
        heading->setStyleSheet(QStringLiteral("font-size: 22px; font-weight: 700;"));
    header->addWidget(heading);
    header->addStretch(1);
    auto* back = new QPushButton(QStringLiteral("BACK"), panel);
    back->setObjectName(QStringLiteral("ghost"));
    back->setProperty("padSkip", true);
    back->setCursor(Qt::PointingHandCursor);
    // With the framed button art (10 px frames) the 42 px button keeps no room for padding
    // above and below its text.
    back->setStyleSheet(QFile::exists(QStringLiteral(":/art/ui/field.png"))
                            ? QStringLiteral("QPushButton#ghost { padding: 0px 18px; font-size: 16px; min-height: 0px; }")
                            : QStringLiteral("QPushButton#ghost { padding: 4px 18px; font-size: 16px; min-height: 0px; }"));
    back->setFixedHeight(42);
    setGlyphIcon(back, QLatin1Char('B'));
    QPointer<QFrame> guard(sheet);
    // BACK closes the sheet with 0, the same result as Escape or a click beside the panel.
    QObject::connect(back, &QPushButton::clicked, sheet, [guard] {
        if (guard)
            closeSheet(guard, 0);
    });
    header->addWidget(back);
    layout->addLayout(header);

    // Pad focus and keyboard focus are cleared so that input belongs to the new sheet and not to
    // the page behind it.
    resetPadFocus();
    if (QWidget* focus = QApplication::focusWidget())
        focus->clearFocus();
    // The sheet joins the stack before it is placed, so window resizes re-place it from now on.
    stackOf(window, true)->push(sheet);
    placeOne(window, sheet);
    sheet->show();
    sheet->raise();
    // The widget named "padHint" is raised again so it stays above the new sheet.
    if (auto* hint = window->findChild<QWidget*>(QStringLiteral("padHint")))
        hint->raise();
    QPointer<QWidget> windowGuard(window);
    // The sheets are placed again on the next event loop pass, once the new panel's layout has
    // real sizes. The window may be gone by then, hence the guard.
    QTimer::singleShot(0, sheet, [windowGuard] {
        if (windowGuard)
            placeSheets(windowGuard);
    });

    result.frame = sheet;
    result.panel = panel;
    result.layout = layout;
    return result;
}

void closeSheet(QFrame* sheet, int result)
{
    // A second close is ignored, so the first result wins and the callback runs at most once.
    if (!sheet || sheet->property("padDone").toBool())
        return;
    sheet->setProperty("padDone", true);
    sheet->setProperty("padResult", result);
    sheet->hide();
    if (SheetStack* stack = stackOf(windowOfSheet(sheet), false))
        stack->remove(sheet);
    resetPadFocus();
    std::function<void(int)> closed;
    // The callback is taken out of the holder before deletion is scheduled and is called last. By
    // then this sheet is hidden and out of the stack, so a callback that opens another sheet finds
    // it on top.
    if (SheetAnswer* answer = answerOf(sheet, false))
        closed = std::exchange(answer->closed, nullptr);
    sheet->deleteLater();
    if (closed)
        closed(result);
}

void onSheetClosed(QFrame* sheet, std::function<void(int)> closed)
{
    if (!sheet)
        return;
    // On a sheet that has already closed, the callback runs at once with the stored result.
    // Otherwise it replaces any callback registered before.
    if (sheet->property("padDone").toBool()) {
        if (closed)
            closed(sheet->property("padResult").toInt());
        return;
    }
    answerOf(sheet, true)->closed = std::move(closed);
}

QFrame* askSheet(QWidget* window, const QString& title, const QString& text, const QStringList& buttons,
                 std::function<void(int)> answered)
{
    const Sheet sheet = openSheet(window, title);
    auto* message = new QLabel(text, sheet.panel);
    message->setObjectName(QStringLiteral("sheetText"));
    message->setTextFormat(Qt::PlainText);
    message->setWordWrap(true);
    message->setStyleSheet(QStringLiteral("font-size: 17px;"));
    sheet.layout->addWidget(message);

    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    // An empty button list becomes a single "OK" button.
    const QStringList labels = buttons.isEmpty() ? QStringList{QStringLiteral("OK")} : buttons;
    QPointer<QFrame> guard(sheet.frame);
    QPushButton* first = nullptr;
    for (int i = 0; i < labels.size(); ++i) {
        QPushButton* button = nullptr;
        if (consoleLook()) {
            QChar glyph;
            // In the console style the first button gets 'A', the last gets 'B' and the ones
            // between get no glyph. A single button gets 'A', because the first position is
            // checked before the last.
            if (i == 0)
                glyph = QLatin1Char('A');
            else if (i == labels.size() - 1)
                glyph = QLatin1Char('B');
            auto* action = makeAction(glyph, labels.at(i), i == 0, sheet.panel);
            action->setFixedHeight(80);
            action->setMinimumWidth(260);
            button = action;
        } else {
            button = new QPushButton(labels.at(i), sheet.panel);
            button->setObjectName(i == 0 ? QStringLiteral("cta") : QStringLiteral("ghost"));
            button->setCursor(Qt::PointingHandCursor);
            button->setMinimumWidth(140);
            // In capitals like every other "cta" and "ghost" button of the window.
            QFont font = button->font();
            font.setCapitalization(QFont::AllUppercase);
            button->setFont(font);
        }
        // Results count from 1, which leaves 0 for dismissal. Buttons {"ISO file…", "Folder…",
        // "Cancel"} answer 1, 2 and 3.
        const int result = i + 1;
        QObject::connect(button, &QPushButton::clicked, sheet.frame, [guard, result] {
            if (guard)
                closeSheet(guard, result);
        });
        row->addWidget(button);
        if (!first)
            first = button;
    }
    row->addStretch(1);
    sheet.layout->addLayout(row);
    sheet.layout->addStretch(1);
    if (first) {
        // A button of a visible sheet is only shown with the next layout pass; focus needs it now.
        first->show();
        first->setFocus(Qt::OtherFocusReason);
    }
    // The answer callback is registered only after the buttons exist. Nothing can close the sheet
    // before this point, so the callback always waits for a real answer.
    onSheetClosed(sheet.frame, std::move(answered));
    return sheet.frame;
}

// The column count grows with the entries: 30 entries give 7 columns (5 rows), 10 give 4, 5 give 2
// and 3 stay at 3. The max keeps at least 1 column for the i / columns division.
int pickColumns(int entries)
{
    if (entries >= 19)
        return 7;
    if (entries >= 9)
        return 4;
    if (entries >= 4)
        return 2;
    return std::max(1, entries);
}

void pickSheet(QWidget* window, QComboBox* combo, const QString& title)
{
    if (!combo)
        return;
    // The pad state is read before openSheet(), which resets pad focus.
    const bool padWasActive = padFocusActive();
    QPointer<QComboBox> comboGuard(combo);
    const Sheet sheet = openSheet(window, title);
    auto* grid = new QGridLayout;
    grid->setSpacing(10);
    const int count = combo->count();
    const int columns = pickColumns(count);
    QPointer<QFrame> guard(sheet.frame);
    QPushButton* current = nullptr;
    for (int i = 0; i < count; ++i) {
        auto* button = new QPushButton(combo->itemText(i), sheet.panel);
        button->setObjectName(QStringLiteral("pick"));
        button->setCursor(Qt::PointingHandCursor);
        if (consoleLook()) {
            button->setMinimumSize(150, 56);
            button->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: 600;"));
        } else {
            button->setMinimumSize(130, 48);
            button->setStyleSheet(QStringLiteral("font-size: 15px;"));
        }
        // The click sets the index, closes the sheet with 1 and then emits activated. activated is
        // emitted even when the same item is picked again, so handlers react as to a choice from
        // the list, with the sheet already closed.
        QObject::connect(button, &QPushButton::clicked, sheet.frame, [guard, comboGuard, i] {
            if (comboGuard) {
                comboGuard->setCurrentIndex(i);
            }
            if (guard)
                closeSheet(guard, 1);
            if (comboGuard)
                emit comboGuard->activated(i);
        });
        grid->addWidget(button, i / columns, i % columns);
        // The button of the combo's current item gets the focus, so the pad starts on the present
        // choice.
        if (i == combo->currentIndex())
            current = button;
    }
    sheet.layout->addLayout(grid);
    sheet.layout->addStretch(1);
    if (current) {
        current->show();
        current->setFocus(Qt::OtherFocusReason);
    }
    // Whatever the result, focus goes back to the combo only if the pad was in use when the sheet
    // opened and the combo still exists and is visible.
    onSheetClosed(sheet.frame, [padWasActive, comboGuard](int) {
        QComboBox* back = comboGuard.data();
        if (padWasActive && back && back->isVisible())
            focusWidget(back);
    });
}

QList<QFrame*> openSheets(QWidget* window)
{
    SheetStack* stack = stackOf(window, false);
    return stack ? stack->sheets() : QList<QFrame*>();
}

QFrame* topSheet(QWidget* window)
{
    const QList<QFrame*> sheets = openSheets(window);
    // The search runs from the newest sheet down and skips hidden ones, so a sheet being closed is
    // never returned.
    for (auto it = sheets.crbegin(); it != sheets.crend(); ++it) {
        if ((*it)->isVisible())
            return *it;
    }
    return nullptr;
}

void placeSheets(QWidget* window)
{
    if (!window)
        return;
    // A null window is ignored; every open sheet of the window is laid out again against the
    // window's current size and bar.
    for (QFrame* sheet : openSheets(window))
        placeOne(window, sheet);
}

} // namespace kq
