// SPDX-License-Identifier: MIT
// The application style sheet: a base template with the font families filled in, the skin
// fragment when the art is present, and the console fragment for the console interface.
#pragma once

#include <QString>

namespace kq {

QString baseStyleSheetTemplate();
QString skinStyleSheet();
QString consoleStyleSheet();

/// Joins the pieces: "%BODY%" and "%DISPLAY%" replaced, skin only with the art, console only
/// for the console interface.
QString applicationStyleSheet(const QString& bodyFamily, const QString& displayFamily, bool withSkin,
                              bool consoleUi);

} // namespace kq
