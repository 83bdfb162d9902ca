// SPDX-License-Identifier: MIT
// libFuzzer target: arbitrary bytes as a run of a listening voice engine (pushPacket with raw and
// well-formed datagrams, time passing with playback, gain and volume changes).
#include "voice_fuzz_body.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (!kq::fuzz::feedVoiceInput(data, size))
        std::abort();
    return 0;
}
