// SPDX-License-Identifier: MIT
#include "style_sheet.h"

namespace kq {

QString baseStyleSheetTemplate()
{
    return QStringLiteral(
        "QWidget { font-family: \"%BODY%\"; color: #e8e8ee; }\n"
        "QMainWindow, #centralRoot { background: #101218; }\n"
        "#topBar { background: #171a22; border-bottom: 1px solid #2a2f3a; }\n"
        "#appTitle { font-family: \"%DISPLAY%\"; font-size: 20px; font-weight: 700; letter-spacing: 2px; }\n"
        "#pagePlaceholder { color: #8a90a0; font-size: 15px; }\n"
        "#footer { background: #171a22; border-top: 1px solid #2a2f3a; }\n");
}

QString skinStyleSheet()
{
    return QStringLiteral("QPushButton { border-image: url(:/art/ui/button.png) 6 6 6 6; }\n"
                          "QLineEdit { border-image: url(:/art/ui/field.png) 6 6 6 6; }\n");
}

QString consoleStyleSheet()
{
    return QStringLiteral("QWidget { font-size: 15px; }\n#appTitle { font-size: 26px; }\n");
}

QString applicationStyleSheet(const QString& body, const QString& display, bool withSkin, bool consoleUi)
{
    QString sheet = baseStyleSheetTemplate();
    sheet.replace(QLatin1String("%BODY%"), body);
    sheet.replace(QLatin1String("%DISPLAY%"), display);
    if (withSkin)
        sheet += skinStyleSheet();
    if (consoleUi)
        sheet += consoleStyleSheet();
    return sheet;
}

} // namespace kq
