// SPDX-License-Identifier: MIT
// The layout check of the scripted input's "dump": texts that do not fit their widget as it is
// painted, widgets cut off by the window or by a parent, scroll areas that scroll sideways, and
// push buttons that lost their look (an object name no style rule knows). Every page inherits
// the check; the end-to-end scenarios fail on what it finds.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class QWidget;

namespace kq {

struct LayoutFault
{
    enum Kind { Clipped, Outside, Sideways, Unstyled };
    Kind kind = Clipped;
    const QWidget* widget = nullptr;
    QString text;   ///< the text that does not fit, or the button's text
    QString detail; ///< what was needed and what there is
};

/// Checks every widget shown inside root (root itself included) in its window.
QList<LayoutFault> checkLayout(const QWidget* root);

/// The faults as "dump" lines: kind, widget class, widget name, text and detail, tab separated.
QStringList layoutFaultLines(const QWidget* root);

/// The button object names the application's style sheets (and those of the button's parents)
/// give a look of their own.
QStringList styledButtonNames(const QWidget* button);

} // namespace kq
