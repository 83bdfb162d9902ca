// SPDX-License-Identifier: MIT
// Sheets: dark overlays inside the main window with a centred panel, used instead of pop-up
// dialogs in both interface styles. A sheet closes once with a result, which reaches the caller
// through a callback: nothing waits in a nested event loop, so timers, the server link and the
// game's status poll keep running while a question is open. A sheet that goes away with its
// window without being closed calls nobody.
#pragma once

#include <QFrame>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

class QComboBox;
class QVBoxLayout;
class QWidget;

namespace kq {

struct Sheet
{
    QFrame* frame = nullptr;       ///< the overlay, object name "sheet"
    QFrame* panel = nullptr;       ///< the centred panel, object name "sheetPanel"
    QVBoxLayout* layout = nullptr; ///< the panel's layout, below the header row
};

/// Creates and shows a sheet over the window with a title and a BACK button.
Sheet openSheet(QWidget* window, const QString& title);
/// Closes a sheet with a result and hands the result to its callback; only the first close counts.
void closeSheet(QFrame* sheet, int result);
/// Sets the callback that gets the sheet's result (replacing an earlier one). A sheet that was
/// already closed calls it at once with its result.
void onSheetClosed(QFrame* sheet, std::function<void(int result)> closed);
/// The message sheet: one button per entry (a single "OK" when empty). `answered` gets the
/// chosen button's number (1 = first), or 0 for Back, Escape or a click beside the panel.
QFrame* askSheet(QWidget* window, const QString& title, const QString& text, const QStringList& buttons = {},
                 std::function<void(int answer)> answered = {});
/// Lets the player choose an entry of a combo box in a grid of buttons; the choice sets the
/// combo box (and emits its activated signal) when it is made.
void pickSheet(QWidget* window, QComboBox* combo, const QString& title);
/// Columns of the choice grid for a number of entries.
int pickColumns(int entries);

/// The open sheets of a window, oldest first, and the top one (or null).
QList<QFrame*> openSheets(QWidget* window);
QFrame* topSheet(QWidget* window);
/// Lays every open sheet of the window over it again.
void placeSheets(QWidget* window);

} // namespace kq
