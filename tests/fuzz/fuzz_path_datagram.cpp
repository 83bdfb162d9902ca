// SPDX-License-Identifier: MIT
// libFuzzer target: arbitrary bytes as one datagram on the game port (the server's "seen", the
// opponent's hellos and pings, or anybody's junk).
#include "path_fuzz_body.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (!kq::fuzz::feedPathDatagram(data, size))
        std::abort();
    return 0;
}
