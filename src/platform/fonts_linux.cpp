// SPDX-License-Identifier: MIT
// The system's font configuration, loaded ahead of the first text.
#include "platform/platform.h"

#include <fontconfig/fontconfig.h>

namespace kq::platform {

void loadFontConfiguration()
{
    // Reads the configuration files and maps the font caches once for the process; the
    // framework's font database finds them loaded. Safe on any thread.
    FcInit();
}

} // namespace kq::platform
