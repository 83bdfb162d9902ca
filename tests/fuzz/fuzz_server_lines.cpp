// SPDX-License-Identifier: MIT
// libFuzzer target: arbitrary bytes as they come off the lobby connection, cut into reads of
// varying size, through the line reader and every complete line through the catalogue.
#include "catalogue_fuzz_body.h"
#include "net/lobby/line_framing.h"

#include <QByteArray>
#include <algorithm>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // A small limit makes the overflow path reachable with short inputs.
    kq::LineFramer framer(size > 0 && data[0] % 2 ? 64 : kq::kMaxLineBytes);
    std::size_t pos = size > 0 ? 1 : 0;
    qsizetype pending = 0;
    while (pos < size) {
        // The next byte chooses the length of the next read.
        const std::size_t chunk = std::min<std::size_t>(size - pos, 1 + data[pos] % 17);
        const QByteArray bytes(reinterpret_cast<const char*>(data + pos), static_cast<qsizetype>(chunk));
        pos += chunk;
        if (!framer.feed(bytes)) {
            if (!framer.overflowed() || framer.takeLine())
                std::abort();
            return 0;
        }
        while (const auto line = framer.takeLine()) {
            if (line->contains('\n') || !kq::fuzz::feedCatalogueLine(*line))
                std::abort();
        }
        pending = framer.pendingBytes();
        if (pending < 0)
            std::abort();
    }
    return 0;
}
