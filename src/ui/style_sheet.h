// SPDX-License-Identifier: MIT
// The application style sheet: a base template with the font families filled in, the skin
// fragment when the art is present, and the console fragment for the console interface.
#pragma once

#include <QString>

namespace kq {

/// The base sheet with the placeholders "%BODY%" and "%DISPLAY%".
QString baseStyleSheetTemplate();
/// Nine-slice frames from ":/art/ui/" for buttons, inputs, drop-downs and toggles.
QString skinStyleSheet();
/// Larger type for the console interface.
QString consoleStyleSheet();

/// Joins the pieces: "%BODY%" and "%DISPLAY%" replaced, skin only with the art, console only
/// for the console interface.
QString applicationStyleSheet(const QString& bodyFamily, const QString& displayFamily, bool withSkin,
                              bool consoleUi);

} // namespace kq
