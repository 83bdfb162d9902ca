// SPDX-License-Identifier: MIT
// libFuzzer target: arbitrary bytes as the game's status file ("status.txt" in the run folder).
#include "status_fuzz_body.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (!kq::fuzz::feedStatusFile(data, size))
        std::abort();
    return 0;
}
