// SPDX-License-Identifier: MIT
// libFuzzer target: lines of a launcher through the lobby server's message handlers.
#include "server_handlers_fuzz_body.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (!kq::fuzz::feedServerHandlers(data, size))
        std::abort();
    return 0;
}
