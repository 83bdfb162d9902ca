// SPDX-License-Identifier: MIT
// Where push-to-talk learns whether its key is held: the desktop-wide key state where the system
// offers one (X11), otherwise the key events the launcher's own window received.
#pragma once

#include <array>
#include <atomic>
#include <functional>

namespace kq::voice {

/// Keys (Windows virtual-key codes) the launcher's window saw go down and not yet up. The
/// launcher feeds it from its key events; the engine's worker reads it.
class LauncherKeyEvents
{
public:
    static LauncherKeyEvents& instance();
    void setHeld(int virtualKey, bool down);
    bool held(int virtualKey) const;
    /// The window lost the focus: no key counts as held any more.
    void releaseAll();

private:
    std::array<std::atomic<bool>, 256> m_held{};
};

/// A reader of one key's state, called on the engine's worker thread.
using KeyReader = std::function<bool(int virtualKey)>;

/// The desktop-wide reader when the system has one (on a connection owned by the returned
/// function), else the launcher's key events.
KeyReader openPushToTalkKeys();

} // namespace kq::voice
