// SPDX-License-Identifier: MIT
#include "page_registry.h"

#include "main_frame.h"

namespace kq {

void PageRegistry::addPage(int page, std::function<QWidget*(MainFrame&)> build)
{
    m_entries.push_back(Entry{page, std::move(build), {}});
}

void PageRegistry::addPart(int page, std::function<void(MainFrame&)> place)
{
    m_entries.push_back(Entry{page, {}, std::move(place)});
}

void PageRegistry::buildInto(MainFrame& frame) const
{
    for (const Entry& entry : m_entries) {
        if (entry.build) {
            // Built when first shown or in an idle turn after the start.
            frame.setPageBuilder(entry.page, [build = entry.build, &frame] { return build(frame); });
        } else if (entry.place && entry.page == kFrame) {
            frame.whenShown([place = entry.place, &frame] { place(frame); });
        } else if (entry.place) {
            // Placed with its page: when first shown or in an idle turn after the start.
            frame.addPagePart(entry.page, [place = entry.place, &frame] { place(frame); });
        }
    }
}

std::vector<int> PageRegistry::pages() const
{
    std::vector<int> result;
    for (const Entry& entry : m_entries) {
        if (entry.build)
            result.push_back(entry.page);
    }
    return result;
}

} // namespace kq
