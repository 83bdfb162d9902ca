// SPDX-License-Identifier: MIT
// Windows virtual-key codes: the values stored for keys and handed to the game, their display
// names, and the translation from the framework's key events.
#pragma once

#include <QString>

namespace kq {

/// Display name of a virtual key: "–" for 0, the key's name, or "VK %1" with the code.
QString keyName(int vk);

/// The virtual key for a key event: the framework's key code, whether it came from the numeric
/// keypad, and the X11 key code (to tell the right-hand Control, Alt and Shift apart; 0 when
/// unknown). 0 when the key has no virtual-key code.
int virtualKeyFromQtKey(int qtKey, bool keypad, quint32 nativeScanCode = 0);

} // namespace kq
