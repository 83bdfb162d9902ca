// SPDX-License-Identifier: MIT
// Sheets: dark overlays inside the main window with a centred panel, used instead of pop-up
// dialogs in both interface styles. A sheet closes once with a result; callers may wait for it
// in a nested event loop, which ends with 0 when the sheet or its window is destroyed first.
#pragma once

#include <QFrame>
#include <QList>
#include <QString>
#include <QStringList>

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
/// Closes a sheet with a result; only the first close counts.
void closeSheet(QFrame* sheet, int result);
/// Waits for the sheet's result; a sheet destroyed meanwhile yields 0.
int runSheet(QFrame* sheet);
/// The message sheet: one button per entry (a single "OK" when empty). Modal: the chosen
/// button's number (1 = first), 0 for Back, Escape or a click beside the panel; else 0 at once.
int askSheet(QWidget* window, const QString& title, const QString& text, const QStringList& buttons = {},
             bool modal = true);
/// Lets the player choose an entry of a combo box in a grid of buttons; runs modally.
void pickSheet(QWidget* window, QComboBox* combo, const QString& title);
/// Columns of the choice grid for a number of entries.
int pickColumns(int entries);

/// The open sheets of a window, oldest first, and the top one (or null).
QList<QFrame*> openSheets(QWidget* window);
QFrame* topSheet(QWidget* window);
/// Lays every open sheet of the window over it again.
void placeSheets(QWidget* window);
/// Number of modal sheet loops running now.
int openModalLoops();

} // namespace kq
