// SPDX-License-Identifier: MIT
// libFuzzer target: arbitrary bytes as one datagram from the TURN relay server (STUN answers
// and ChannelData).
#include "turn_fuzz_body.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (!kq::fuzz::feedTurnDatagram(data, size))
        std::abort();
    return 0;
}
