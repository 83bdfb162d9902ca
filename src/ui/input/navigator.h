// SPDX-License-Identifier: MIT
// The controller navigator of the launcher (process-wide, installed once on the main window).
// This is its first cut: the focus bookkeeping that sheets and pages use, a plain geometric
// focus move, A/B handling and the 30 ms poll that runs the scripted input. Reading pads and the
// hint bar come with the full navigator.
#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace kq {

/// Callbacks the launcher gives the navigator; each may be empty.
struct NavHooks
{
    std::function<bool()> testCommand;             ///< runs one scripted command; true when one ran
    std::function<void(const QString&)> testState; ///< the scripted "state" command
    std::function<void()> toggleQuickMenu;
    std::function<void(int)> switchSection; ///< LB / RB
    std::function<void()> startAction;      ///< START
    std::function<void()> backAction;       ///< BACK / VIEW
    std::function<bool(QChar)> padCommand;  ///< a page command of the main window
};

/// Installs the navigator on the main window; later calls change nothing.
void installPadNavigation(QWidget* window, const NavHooks& hooks);
/// The navigator's main window (null before installation).
QWidget* navMainWindow();
const NavHooks& navHooks();

/// One poll: the scripted command first; nothing else is polled yet.
void navTick();

void focusWidget(QWidget* widget);
QWidget* padFocusedWidget();
bool padFocusActive();
void resetPadFocus();
void setSecondaryWindow(QWidget* window);
QWidget* secondaryWindow();

/// The widget the controller works in: the quick menu, the top sheet, or the main window.
QWidget* navRoot();

/// 1 up, 2 down, 3 left, 4 right.
void moveFocus(int direction);
/// A pad button by its script name ("a", "b", "x", "y", "lt", "rt", "ls", "rs", "lb", "rb",
/// "start"); false when the name is not a button.
bool pressPadButton(const QString& name);
void goBack();

} // namespace kq
