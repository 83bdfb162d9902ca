// SPDX-License-Identifier: MIT
#include "ptt_keys.h"

#include "platform/key_state.h"

#include <memory>

namespace kq::voice {

// The function-local static gives the launcher's key feed and the worker's reads one shared table,
// created on first use.
LauncherKeyEvents& LauncherKeyEvents::instance()
{
    static LauncherKeyEvents events;
    return events;
}

void LauncherKeyEvents::setHeld(int virtualKey, bool down)
{
    // Codes outside 1..255 are ignored, so no index can leave the 256-entry table, and code 0 can
    // never count as held.
    if (virtualKey > 0 && virtualKey < 256)
        m_held[static_cast<std::size_t>(virtualKey)].store(down, std::memory_order_relaxed);
}

bool LauncherKeyEvents::held(int virtualKey) const
{
    return virtualKey > 0 && virtualKey < 256 && m_held[static_cast<std::size_t>(virtualKey)].load(std::memory_order_relaxed);
}

void LauncherKeyEvents::releaseAll()
{
    for (auto& key : m_held)
        key.store(false, std::memory_order_relaxed);
}

KeyReader openPushToTalkKeys()
{
    std::shared_ptr<platform::GlobalKeyState> desktop = platform::openGlobalKeyState();
    // The lambda captures the shared pointer, so the desktop key state stays open for as long as
    // any copy of the reader exists.
    if (desktop)
        return [desktop](int vk) { return desktop->held(vk); };
    return [](int vk) { return LauncherKeyEvents::instance().held(vk); };
}

} // namespace kq::voice
