// SPDX-License-Identifier: MIT
// The desktop-wide keyboard state for push-to-talk: whether a key is held right now, also while
// another program's window (the game) has the focus. Keys are Windows virtual-key codes.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace kq::platform {

class GlobalKeyState
{
public:
    virtual ~GlobalKeyState() = default;
    /// True while the key (or mouse button 1, 2 or 4) is held. May be called from any one thread.
    virtual bool held(int virtualKey) = 0;
};

/// The X11 key state on a connection of its own (display: null for $DISPLAY). Null when no X
/// display can be reached; the caller then falls back to the launcher's own key events.
std::unique_ptr<GlobalKeyState> openGlobalKeyState(const char* display = nullptr);

/// The X keysyms that stand for a keyboard virtual key; empty when it has none.
std::vector<std::uint32_t> keysymsForVirtualKey(int virtualKey);

} // namespace kq::platform
