// SPDX-License-Identifier: MIT
// One row of a settings section: its caption, then its controls and help labels, laid out for
// the style the look runs in.
#pragma once

#include <QList>
#include <QString>

class QHBoxLayout;
class QLabel;
class QWidget;

namespace kq {

/// A row with a caption and widgets, to be added to a section layout. In the console style the
/// row is a dark box (object name "settingBox") whose help labels turn grey, right-aligned and
/// word-wrapped, and move under the row when the controls beside them are wide; in the classic
/// style the caption is a "ddLabel" in capitals and word-wrapped labels take the spare width.
QHBoxLayout* settingRow(const QString& caption, const QList<QWidget*>& widgets);

/// A "muted" help label.
QLabel* helpLabel(const QString& text);

} // namespace kq
