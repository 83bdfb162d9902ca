// SPDX-License-Identifier: MIT
#include "navigator.h"

#include "ui/sheets.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <limits>

namespace kq {

namespace {

// Keeps the controller navigator's process-wide state in one NavState reached through nav(), and
// moves focus, handles the pad buttons and runs a poll over that state. installPadNavigation
// stores the main window and hooks once and creates the 30 ms timer; focusWidget and resetPadFocus
// set the pad focus, and wakePoll runs the timer only while a pad focus is active or a testCommand
// hook exists. navTick drops a pad focus whose widget was destroyed, hidden or disabled, then runs
// one scripted command. navRoot picks a visible secondary window, then the top sheet, then the
// main window, and goBack closes in that same order.
struct NavState
{
    // QPointer fields turn null when their widget is destroyed, so a closed window or a deleted
    // focus target reads as absent rather than dangling.
    QPointer<QWidget> mainWindow;
    NavHooks hooks;
    bool padFocusActive = false;
    QPointer<QWidget> padFocusWidget;
    QPointer<QWidget> secondaryWindow;
    QTimer* poll = nullptr;
};

NavState& nav()
{
    static NavState state;
    return state;
}

/// The poll runs only while it has something to watch: a pad focus that may vanish, or the
/// scripted input. An idle window has no timer of its own.
void wakePoll()
{
    NavState& state = nav();
    if (!state.poll)
        return;
    // An std::function converts to true only when it holds a callable, so an empty testCommand
    // hook lets the timer stop once pad focus ends.
    const bool needed = state.padFocusActive || static_cast<bool>(state.hooks.testCommand);
    if (needed && !state.poll->isActive())
        state.poll->start();
    else if (!needed && state.poll->isActive())
        state.poll->stop();
}

// A widget qualifies when it is visible and enabled, not named "nav" and not marked padSkip;
// padRow admits any widget, otherwise only buttons, combo boxes and line edits do.
bool navigable(QWidget* widget)
{
    if (!widget->isVisible() || !widget->isEnabled())
        return false;
    if (widget->objectName() == QLatin1String("nav") || widget->property("padSkip").toBool())
        return false;
    if (widget->property("padRow").toBool())
        return true;
    return qobject_cast<QAbstractButton*>(widget) || qobject_cast<QComboBox*>(widget) ||
           qobject_cast<QLineEdit*>(widget);
}

QList<QWidget*> candidates(QWidget* root)
{
    QList<QWidget*> result;
    for (QWidget* widget : root->findChildren<QWidget*>()) {
        if (navigable(widget))
            result.append(widget);
    }
    return result;
}

QRect globalRect(QWidget* widget)
{
    return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
}

} // namespace

void installPadNavigation(QWidget* window, const NavHooks& hooks)
{
    NavState& state = nav();
    if (state.mainWindow)
        return;
    state.mainWindow = window;
    state.hooks = hooks;
    state.poll = new QTimer(window);
    state.poll->setObjectName(QStringLiteral("padPoll"));
    state.poll->setInterval(30);
    QObject::connect(state.poll, &QTimer::timeout, window, &navTick);
    wakePoll();
}

QWidget* navMainWindow()
{
    return nav().mainWindow;
}

const NavHooks& navHooks()
{
    return nav().hooks;
}

void navTick()
{
    NavState& state = nav();
    QWidget* focus = state.padFocusWidget.data();
    if (state.padFocusActive && (!focus || !focus->isVisible() || !focus->isEnabled()))
        resetPadFocus();
    // Returning early skips wakePoll, which does no harm here: a set testCommand already keeps the
    // timer needed.
    if (state.hooks.testCommand && state.hooks.testCommand())
        return;
    wakePoll();
}

void focusWidget(QWidget* widget)
{
    NavState& state = nav();
    state.padFocusWidget = widget;
    state.padFocusActive = widget != nullptr;
    if (widget)
        widget->setFocus(Qt::TabFocusReason);
    wakePoll();
}

QWidget* padFocusedWidget()
{
    return nav().padFocusActive ? nav().padFocusWidget.data() : nullptr;
}

bool padFocusActive()
{
    return nav().padFocusActive;
}

void resetPadFocus()
{
    NavState& state = nav();
    state.padFocusActive = false;
    state.padFocusWidget = nullptr;
}

void setSecondaryWindow(QWidget* window)
{
    nav().secondaryWindow = window;
}

QWidget* secondaryWindow()
{
    return nav().secondaryWindow;
}

QWidget* navRoot()
{
    NavState& state = nav();
    if (QWidget* menu = state.secondaryWindow.data(); menu && menu->isVisible())
        return menu;
    if (QFrame* sheet = topSheet(state.mainWindow))
        return sheet;
    return state.mainWindow;
}

void moveFocus(int direction)
{
    QWidget* root = navRoot();
    if (!root)
        return;
    QWidget* from = QApplication::focusWidget();
    // Keyboard focus outside the current root, such as behind a sheet, gives way to the remembered
    // pad focus.
    if (!from || !root->isAncestorOf(from))
        from = padFocusedWidget();
    const QList<QWidget*> all = candidates(root);
    if (all.isEmpty())
        return;
    QWidget* best = nullptr;
    // Without a starting widget in the root, the one whose top-left x + y is smallest wins,
    // favouring the top left; the strict < keeps the first one found on a tie.
    if (!from || !all.contains(from)) {
        int bestScore = std::numeric_limits<int>::max();
        for (QWidget* widget : all) {
            const QRect r = globalRect(widget);
            if (r.x() + r.y() < bestScore) {
                bestScore = r.x() + r.y();
                best = widget;
            }
        }
    } else {
        const QRect f = globalRect(from);
        int bestScore = std::numeric_limits<int>::max();
        for (QWidget* widget : all) {
            if (widget == from)
                continue;
            const QRect c = globalRect(widget);
            int gap = 0;
            int cross = 0;
            // For up, gap is the distance from the candidate's bottom to the current top; cross is
            // the gap along the other axis, zero when the two overlap there.
            if (direction == 1 || direction == 2) {
                gap = direction == 1 ? f.top() - c.bottom() : c.top() - f.bottom();
                cross = std::max({0, c.left() - f.right(), f.left() - c.right()});
            } else {
                gap = direction == 3 ? f.left() - c.right() : c.left() - f.right();
                cross = std::max({0, c.top() - f.bottom(), f.top() - c.bottom()});
            }
            // Candidates more than 4 px behind the current edge are skipped, so slightly
            // overlapping neighbours still count.
            if (gap < -4)
                continue;
            // Sideways offset weighs three times the distance: a widget 40 px below and aligned
            // scores 40, one 10 px below but 20 px aside scores 70, so the aligned one wins.
            const int score = cross * 3 + gap;
            if (score < bestScore) {
                bestScore = score;
                best = widget;
            }
        }
    }
    // When nothing lies in that direction, focus stays where it is.
    if (best)
        focusWidget(best);
}

void goBack()
{
    NavState& state = nav();
    if (QWidget* menu = state.secondaryWindow.data(); menu && menu->isVisible()) {
        resetPadFocus();
        menu->close();
        return;
    }
    if (QFrame* sheet = topSheet(state.mainWindow)) {
        closeSheet(sheet, 0);
        return;
    }
    // With nothing to close and no pad focus, B becomes the page command 'B'.
    if (!state.padFocusActive) {
        if (state.hooks.padCommand)
            state.hooks.padCommand(QLatin1Char('B'));
        return;
    }
    resetPadFocus();
}

bool pressPadButton(const QString& name)
{
    NavState& state = nav();
    if (name == QLatin1String("a")) {
        QWidget* current = QApplication::focusWidget();
        if (!current)
            current = padFocusedWidget();
        if (auto* button = qobject_cast<QAbstractButton*>(current)) {
            button->click();
        } else if (auto* combo = qobject_cast<QComboBox*>(current)) {
            pickSheet(state.mainWindow, combo, QString());
        } else if (state.hooks.padCommand) {
            state.hooks.padCommand(QLatin1Char('A'));
        }
        // Reports true even when nothing reacted, because "a" is a known button name.
        return true;
    }
    if (name == QLatin1String("b")) {
        goBack();
        return true;
    }
    const struct
    {
        const char* name;
        char letter;
    } commands[] = {{"x", 'X'}, {"y", 'Y'}, {"lt", 'L'}, {"rt", 'R'}, {"ls", 'T'}, {"rs", 'S'}};
    for (const auto& command : commands) {
        if (name == QLatin1String(command.name)) {
            if (state.hooks.padCommand)
                state.hooks.padCommand(QLatin1Char(command.letter));
            return true;
        }
    }
    if (name == QLatin1String("lb") || name == QLatin1String("rb")) {
        // Pad focus is dropped before the section changes, so no focus is left on the section
        // being left.
        resetPadFocus();
        if (state.hooks.switchSection)
            state.hooks.switchSection(name == QLatin1String("lb") ? -1 : 1);
        return true;
    }
    if (name == QLatin1String("start")) {
        if (state.hooks.startAction)
            state.hooks.startAction();
        return true;
    }
    return false;
}

} // namespace kq
