// SPDX-License-Identifier: MIT
// libFuzzer target: arbitrary bytes as a replay file (a file a player was sent, or a damaged
// one), through the reader, the list's row and the playback's watch start.
#include "replay_fuzz_body.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (!kq::fuzz::feedReplayFile(data, size))
        std::abort();
    return 0;
}
