// SPDX-License-Identifier: MIT
// X11 key state through xcb_query_keymap: the server's bitmap of held key codes, read on a
// connection that belongs to this object alone. Virtual keys become keysyms, and keysyms become
// key codes through the server's keyboard mapping (read once).
#include "key_state.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <map>

namespace kq::platform {

namespace {

// A run of virtual keys that maps to a run of keysyms: vk firstVk + n gives firstKeysym + n.
struct KeysymRange
{
    int firstVk, lastVk;
    std::uint32_t firstKeysym;
};

// Runs of consecutive virtual keys that map to consecutive keysyms.
constexpr KeysymRange kRanges[] = {
    {0x30, 0x39, 0x30},   // 0..9
    {0x41, 0x5A, 0x61},   // A..Z (the lower-case keysyms sit in the first column)
    {0x60, 0x69, 0xffb0}, // numeric keypad 0..9
    {0x70, 0x87, 0xffbe}, // F1..F24
};

struct KeysymPair
{
    int vk;
    std::uint32_t keysym;
};

// Single virtual keys. A vk listed more than once yields each of its keysyms, and the key counts
// as held when any of them is.
constexpr KeysymPair kSingles[] = {
    {0x08, 0xff08}, {0x09, 0xff09}, {0x0D, 0xff0d}, {0x0D, 0xff8d}, {0x10, 0xffe1}, {0x10, 0xffe2},
    {0x11, 0xffe3}, {0x11, 0xffe4}, {0x12, 0xffe9}, {0x12, 0xffea}, {0x12, 0xfe03}, {0x13, 0xff13},
    {0x14, 0xffe5}, {0x1B, 0xff1b}, {0x20, 0x0020}, {0x21, 0xff55}, {0x22, 0xff56}, {0x23, 0xff57},
    {0x24, 0xff50}, {0x25, 0xff51}, {0x26, 0xff52}, {0x27, 0xff53}, {0x28, 0xff54}, {0x2C, 0xff61},
    {0x2D, 0xff63}, {0x2E, 0xffff}, {0x5B, 0xffeb}, {0x5C, 0xffec}, {0x5D, 0xff67}, {0x6A, 0xffaa},
    {0x6B, 0xffab}, {0x6D, 0xffad}, {0x6E, 0xffae}, {0x6F, 0xffaf}, {0x90, 0xff7f}, {0x91, 0xff14},
    {0xA0, 0xffe1}, {0xA1, 0xffe2}, {0xA2, 0xffe3}, {0xA3, 0xffe4}, {0xA4, 0xffe9}, {0xA5, 0xffea},
    {0xA5, 0xfe03}, {0xBA, 0x003b}, {0xBB, 0x003d}, {0xBC, 0x002c}, {0xBD, 0x002d}, {0xBE, 0x002e},
    {0xBF, 0x002f}, {0xC0, 0x0060}, {0xDB, 0x005b}, {0xDC, 0x005c}, {0xDD, 0x005d}, {0xDE, 0x0027},
    {0xE2, 0x003c},
};

// Mouse buttons as virtual keys and their masks in the pointer state.
std::uint16_t buttonMask(int vk)
{
    // Virtual keys 1, 2 and 4 are the left, right and middle buttons, while X numbers the right
    // button 3 and the middle 2, hence the crossed masks. A return of 0 means the vk is not a
    // mouse button.
    switch (vk) {
    case 0x01: return XCB_KEY_BUT_MASK_BUTTON_1;
    case 0x02: return XCB_KEY_BUT_MASK_BUTTON_3;
    case 0x04: return XCB_KEY_BUT_MASK_BUTTON_2;
    default: return 0;
    }
}

class X11KeyState final : public GlobalKeyState
{
public:
    X11KeyState(xcb_connection_t* connection, xcb_window_t root) : m_connection(connection), m_root(root)
    {
        loadMapping();
    }
    ~X11KeyState() override { xcb_disconnect(m_connection); }

    // Mouse buttons are read from the pointer state and other keys from the server's key bitmap,
    // with one round trip per call. A connection in error, a failed reply or a vk with no key
    // codes reads as not held.
    bool held(int vk) override
    {
        if (xcb_connection_has_error(m_connection))
            return false;
        if (const std::uint16_t mask = buttonMask(vk)) {
            xcb_query_pointer_reply_t* reply =
                xcb_query_pointer_reply(m_connection, xcb_query_pointer(m_connection, m_root), nullptr);
            const bool down = reply && (reply->mask & mask);
            std::free(reply);
            return down;
        }
        const auto codes = m_codes.find(vk);
        if (codes == m_codes.end() || codes->second.empty())
            return false;
        xcb_query_keymap_reply_t* reply = xcb_query_keymap_reply(m_connection, xcb_query_keymap(m_connection), nullptr);
        if (!reply)
            return false;
        bool down = false;
        for (const std::uint8_t code : codes->second) {
            // The bitmap holds one bit per key code, eight to a byte, so code 38 is bit 6 of byte
            // 4.
            if (reply->keys[code / 8] & (1u << (code % 8)))
                down = true;
        }
        std::free(reply);
        return down;
    }

private:
    // Fetches the keysyms of every key code in one request. They come grouped perCode to a key
    // code, so index i belongs to key code first + i / perCode; with 4 per code, index 10 is first
    // + 2. Each vk from 1 to 255 collects every key code on which any of its keysyms appears. A vk
    // found nowhere gets no entry, and a failed reply leaves the map empty.
    void loadMapping()
    {
        const xcb_setup_t* setup = xcb_get_setup(m_connection);
        const xcb_keycode_t first = setup->min_keycode;
        const int count = setup->max_keycode - setup->min_keycode + 1;
        xcb_get_keyboard_mapping_reply_t* reply = xcb_get_keyboard_mapping_reply(
            m_connection, xcb_get_keyboard_mapping(m_connection, first, static_cast<std::uint8_t>(count)), nullptr);
        if (!reply)
            return;
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply);
        const int perCode = reply->keysyms_per_keycode;
        const int total = xcb_get_keyboard_mapping_keysyms_length(reply);
        for (int vk = 1; vk < 256; ++vk) {
            for (const std::uint32_t wanted : keysymsForVirtualKey(vk)) {
                for (int i = 0; i < total && perCode > 0; ++i) {
                    // Letters also match their upper-case keysym in a later column.
                    const bool letter = vk >= 0x41 && vk <= 0x5A;
                    // Upper-case letter keysyms sit 0x20 below the lower-case ones, so vk 0x41
                    // matches both 0x61 and 0x41.
                    if (syms[i] == wanted || (letter && syms[i] == wanted - 0x20))
                        m_codes[vk].push_back(static_cast<std::uint8_t>(first + i / perCode));
                }
            }
        }
        std::free(reply);
    }

    xcb_connection_t* m_connection;
    xcb_window_t m_root;
    // Filled once in the constructor and only read afterwards, so a later change of the server's
    // keyboard mapping is not seen.
    std::map<int, std::vector<std::uint8_t>> m_codes;
};

} // namespace

// Collects the keysyms of every range and single entry that covers the vk. For example, 0x72 falls
// in the function-key range and gives 0xffbe + 2 = 0xffc0.
std::vector<std::uint32_t> keysymsForVirtualKey(int vk)
{
    std::vector<std::uint32_t> out;
    for (const KeysymRange& r : kRanges) {
        if (vk >= r.firstVk && vk <= r.lastVk)
            out.push_back(r.firstKeysym + static_cast<std::uint32_t>(vk - r.firstVk));
    }
    for (const KeysymPair& p : kSingles) {
        if (p.vk == vk)
            out.push_back(p.keysym);
    }
    return out;
}

std::unique_ptr<GlobalKeyState> openGlobalKeyState(const char* display)
{
    int screenNumber = 0;
    // A null display makes xcb use $DISPLAY, and the screen number it returns picks the root
    // window for the pointer queries. The connection then belongs to the X11KeyState, which closes
    // it when destroyed.
    xcb_connection_t* connection = xcb_connect(display, &screenNumber);
    if (!connection || xcb_connection_has_error(connection)) {
        if (connection)
            xcb_disconnect(connection);
        return nullptr;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i)
        xcb_screen_next(&screens);
    if (screens.rem == 0 || !screens.data) {
        xcb_disconnect(connection);
        return nullptr;
    }
    return std::make_unique<X11KeyState>(connection, screens.data->root);
}

} // namespace kq::platform
