// SPDX-License-Identifier: MIT
// libFuzzer target: arbitrary bytes as one line of the lobby protocol.
#include "catalogue_fuzz_body.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (!kq::fuzz::feedCatalogueInput(data, size))
        std::abort();
    return 0;
}
