// SPDX-License-Identifier: MIT
#include "mapping_keys.h"

#include <Qt>

namespace kq {

namespace {
struct NamedKey
{
    int vk;
    const char* name;
};

// The names the Windows keyboard layer gives these keys on a US layout.
const NamedKey kNamedKeys[] = {
    {0x08, "Backspace"},
    {0x09, "Tab"},
    {0x0C, "Num 5"},
    {0x0D, "Enter"},
    {0x10, "Shift"},
    {0x11, "Ctrl"},
    {0x12, "Alt"},
    {0x13, "Pause"},
    {0x14, "Caps Lock"},
    {0x1B, "Esc"},
    {0x20, "Space"},
    {0x21, "Page Up"},
    {0x22, "Page Down"},
    {0x23, "End"},
    {0x24, "Home"},
    {0x25, "Left"},
    {0x26, "Up"},
    {0x27, "Right"},
    {0x28, "Down"},
    {0x2C, "Prnt Scrn"},
    {0x2D, "Insert"},
    {0x2E, "Delete"},
    {0x5B, "Left Windows"},
    {0x5C, "Right Windows"},
    {0x5D, "Application"},
    {0x60, "Num 0"},
    {0x61, "Num 1"},
    {0x62, "Num 2"},
    {0x63, "Num 3"},
    {0x64, "Num 4"},
    {0x65, "Num 5"},
    {0x66, "Num 6"},
    {0x67, "Num 7"},
    {0x68, "Num 8"},
    {0x69, "Num 9"},
    {0x6A, "Num *"},
    {0x6B, "Num +"},
    {0x6D, "Num -"},
    {0x6E, "Num Del"},
    {0x6F, "Num /"},
    {0x90, "Num Lock"},
    {0x91, "Scroll Lock"},
    {0xA0, "Shift"},
    {0xA1, "Right Shift"},
    {0xA2, "Ctrl"},
    {0xA3, "Right Ctrl"},
    {0xA4, "Alt"},
    {0xA5, "Right Alt"},
    {0xBA, ";"},
    {0xBB, "="},
    {0xBC, ","},
    {0xBD, "-"},
    {0xBE, "."},
    {0xBF, "/"},
    {0xC0, "`"},
    {0xDB, "["},
    {0xDC, "\\"},
    {0xDD, "]"},
    {0xDE, "'"},
};
} // namespace

QString keyName(int vk)
{
    // 0 is the unbound key and shows as an en dash.
    if (vk == 0)
        return QStringLiteral("\u2013");
    // The codes of digits and letters equal their upper-case ASCII characters, so the character is
    // the name: 87 gives "W".
    if ((vk >= '0' && vk <= '9') || (vk >= 'A' && vk <= 'Z'))
        return QString(QChar(vk));
    // 0x70 to 0x87 are F1 to F24: 0x70 gives "F1" and 0x87 gives "F24".
    if (vk >= 0x70 && vk <= 0x87)
        return QStringLiteral("F%1").arg(vk - 0x70 + 1);
    // The first match wins. Some codes share a name, for example 0x0C and 0x65 are both "Num 5",
    // and 0x10 and 0xA0 are both "Shift".
    for (const NamedKey& key : kNamedKeys) {
        if (key.vk == vk)
            return QLatin1String(key.name);
    }
    // An unlisted code is shown in decimal: 0xE2 gives "VK 226".
    return QStringLiteral("VK %1").arg(vk);
}

int virtualKeyFromQtKey(int qtKey, bool keypad, quint32 nativeScanCode)
{
    // The keypad is checked first so that its digits get their own codes: keypad 4 gives 0x64
    // ("Num 4"), the key preset 2 binds to LP, instead of '4'.
    if (keypad) {
        if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9)
            return 0x60 + (qtKey - Qt::Key_0);
        switch (qtKey) {
        case Qt::Key_Asterisk:
            return 0x6A;
        case Qt::Key_Plus:
            return 0x6B;
        case Qt::Key_Minus:
            return 0x6D;
        case Qt::Key_Period:
        // Delete from the keypad is Num Del (0x6E), not the main Delete key (0x2E).
        case Qt::Key_Delete:
            return 0x6E;
        case Qt::Key_Slash:
            return 0x6F;
        case Qt::Key_Enter:
            // Keypad Enter gives the same code as the main Enter.
            return 0x0D;
        // With Num Lock off the keypad sends the cursor keys; they keep their own codes.
        default:
            // Other keypad keys continue to the general mapping below.
            break;
        }
    }
    // Qt letter codes are upper-case ASCII, so the key gives the same code with or without Shift.
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z)
        return 'A' + (qtKey - Qt::Key_A);
    if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9)
        return '0' + (qtKey - Qt::Key_0);
    // F1 to F24 are contiguous in both code sets: Key_F1 + 23 gives 0x87.
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24)
        return 0x70 + (qtKey - Qt::Key_F1);
    switch (qtKey) {
    case Qt::Key_Backspace:
        return 0x08;
    case Qt::Key_Tab:
    // Shift+Tab arrives as Backtab and still binds Tab.
    case Qt::Key_Backtab:
        return 0x09;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return 0x0D;
    case Qt::Key_Shift:
        // Only X11 key code 62 marks the right-hand Shift (0xA1). Any other code, including 0 when
        // unknown, gives the generic Shift (0x10).
        return nativeScanCode == 62 ? 0xA1 : 0x10;
    case Qt::Key_Control:
        return nativeScanCode == 105 ? 0xA3 : 0x11;
    case Qt::Key_Alt:
        return nativeScanCode == 108 ? 0xA5 : 0x12;
    case Qt::Key_AltGr:
        // AltGr always counts as the right-hand Alt.
        return 0xA5;
    case Qt::Key_Pause:
        return 0x13;
    case Qt::Key_CapsLock:
        return 0x14;
    case Qt::Key_Escape:
        return 0x1B;
    case Qt::Key_Space:
        return 0x20;
    case Qt::Key_PageUp:
        return 0x21;
    case Qt::Key_PageDown:
        return 0x22;
    case Qt::Key_End:
        return 0x23;
    case Qt::Key_Home:
        return 0x24;
    case Qt::Key_Left:
        return 0x25;
    case Qt::Key_Up:
        return 0x26;
    case Qt::Key_Right:
        return 0x27;
    case Qt::Key_Down:
        return 0x28;
    case Qt::Key_Print:
        return 0x2C;
    case Qt::Key_Insert:
        return 0x2D;
    case Qt::Key_Delete:
        return 0x2E;
    case Qt::Key_Meta:
        // Meta always gives Left Windows; the right-hand Windows key is not told apart.
        return 0x5B;
    case Qt::Key_Menu:
        return 0x5D;
    case Qt::Key_NumLock:
        return 0x90;
    case Qt::Key_ScrollLock:
        return 0x91;
    case Qt::Key_Semicolon:
    // A shifted symbol maps to the code of the key that carries it on a US layout, so ':' and ';'
    // both give 0xBA.
    case Qt::Key_Colon:
        return 0xBA;
    case Qt::Key_Equal:
    // Plus outside the keypad is the shifted '=' key. Keypad Plus was already handled above as
    // 0x6B.
    case Qt::Key_Plus:
        return 0xBB;
    case Qt::Key_Comma:
    case Qt::Key_Less:
        return 0xBC;
    case Qt::Key_Minus:
    case Qt::Key_Underscore:
        return 0xBD;
    case Qt::Key_Period:
    case Qt::Key_Greater:
        return 0xBE;
    case Qt::Key_Slash:
    case Qt::Key_Question:
        return 0xBF;
    case Qt::Key_QuoteLeft:
    case Qt::Key_AsciiTilde:
        return 0xC0;
    case Qt::Key_BracketLeft:
    case Qt::Key_BraceLeft:
        return 0xDB;
    case Qt::Key_Backslash:
    case Qt::Key_Bar:
        return 0xDC;
    case Qt::Key_BracketRight:
    case Qt::Key_BraceRight:
        return 0xDD;
    case Qt::Key_Apostrophe:
    case Qt::Key_QuoteDbl:
        return 0xDE;
    default:
        // 0 means no virtual-key code. keyName shows it as unbound.
        return 0;
    }
}

} // namespace kq
