// SPDX-License-Identifier: MIT
// Monitors from the X server's RandR extension, read before the GUI framework exists.
#include "platform.h"

#include <cstdlib>
#include <memory>
#include <xcb/randr.h>
#include <xcb/xcb.h>

namespace kq::platform {

// Opens a connection of its own from $DISPLAY and returns an empty list when there is no display
// or the connect fails. Every path after a connect closes the connection before returning.
std::vector<Monitor> listMonitors()
{
    std::vector<Monitor> result;
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display)
        return result;
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(display, &screenNumber);
    if (!connection || xcb_connection_has_error(connection)) {
        if (connection)
            xcb_disconnect(connection);
        return result;
    }
    const xcb_setup_t* setup = xcb_get_setup(connection);
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
    // xcb_connect reports the screen named in the display string, and the roots iterator is
    // advanced to it. A number past the last screen leaves rem at 0 and the list empty.
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    if (screens.rem) {
        xcb_screen_t* screen = screens.data;
        // The final 1 asks for active monitors only. xcb allocates the reply with malloc, so it is
        // freed with std::free.
        auto cookie = xcb_randr_get_monitors(connection, screen->root, 1);
        std::unique_ptr<xcb_randr_get_monitors_reply_t, decltype(&std::free)> reply(
            xcb_randr_get_monitors_reply(connection, cookie, nullptr), &std::free);
        if (reply) {
            auto it = xcb_randr_get_monitors_monitors_iterator(reply.get());
            for (; it.rem; xcb_randr_monitor_info_next(&it)) {
                Monitor monitor;
                monitor.x = it.data->x;
                monitor.y = it.data->y;
                monitor.width = it.data->width;
                monitor.height = it.data->height;
                monitor.primary = it.data->primary != 0;
                result.push_back(monitor);
            }
        }
        // Also taken when the RandR request fails or lists no monitors: the result is one primary
        // monitor at 0,0, the size of the screen.
        if (result.empty()) {
            // No RandR: the whole screen is the one monitor.
            result.push_back({0, 0, screen->width_in_pixels, screen->height_in_pixels, true});
        }
    }
    xcb_disconnect(connection);
    return result;
}

} // namespace kq::platform

namespace kq::platform {

// Sets the window's _GTK_THEME_VARIANT property to dark on a short-lived connection of its own. It
// does nothing without a display, without a window id or when either atom lookup fails.
void requestDarkTitleBar(unsigned long nativeWindowId)
{
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display || nativeWindowId == 0)
        return;
    xcb_connection_t* connection = xcb_connect(display, nullptr);
    if (!connection || xcb_connection_has_error(connection)) {
        if (connection)
            xcb_disconnect(connection);
        return;
    }
    static const char propertyName[] = "_GTK_THEME_VARIANT";
    static const char utf8Name[] = "UTF8_STRING";
    // Both intern requests are sent before waiting for either reply, and sizeof - 1 leaves out the
    // terminating null.
    auto propertyCookie = xcb_intern_atom(connection, 0, sizeof propertyName - 1, propertyName);
    auto utf8Cookie = xcb_intern_atom(connection, 0, sizeof utf8Name - 1, utf8Name);
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> property(
        xcb_intern_atom_reply(connection, propertyCookie, nullptr), &std::free);
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> utf8(
        xcb_intern_atom_reply(connection, utf8Cookie, nullptr), &std::free);
    if (property && utf8) {
        static const char dark[] = "dark";
        // Format 8 with a length of 4 writes the bytes of dark without a terminator.
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(nativeWindowId),
                            property->atom, utf8->atom, 8, sizeof dark - 1, dark);
        // xcb buffers requests, so the flush sends the change before the connection is closed.
        xcb_flush(connection);
    }
    xcb_disconnect(connection);
}

} // namespace kq::platform
