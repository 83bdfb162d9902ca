// SPDX-License-Identifier: MIT
// The pages the features put into the window frame. Features register once; every build of
// the frame (the first one and each rebuild after a change of the button-icon style) walks the
// registry in the order of registration, so no page is forgotten or placed twice.
//
//   registry.addPage(PageSettings, [this](MainFrame&) { return buildSettings(); });
//   registry.addPart(PageProfile, [this](MainFrame& f) { placeAccountSection(...); });
//   registry.buildInto(*frame);
#pragma once

#include <functional>
#include <vector>

class QWidget;

namespace kq {

class MainFrame;

class PageRegistry
{
public:
    /// The page number of parts that belong to the frame itself (bars, footer).
    static constexpr int kFrame = -1;

    /// A whole page: its content replaces the frame's placeholder.
    void addPage(int page, std::function<QWidget*(MainFrame&)> build);
    /// A part placed into a page the frame has built itself (the account form, a section).
    void addPart(int page, std::function<void(MainFrame&)> place);
    /// Hands a new frame the page builders and the parts (each page is built and its parts are
    /// placed when it is first shown, or in idle turns after the start); the frame's own parts
    /// are placed at once.
    void buildInto(MainFrame& frame) const;
    /// The pages with whole content of their own, in registration order.
    std::vector<int> pages() const;

private:
    struct Entry
    {
        int page = -1;
        std::function<QWidget*(MainFrame&)> build;
        std::function<void(MainFrame&)> place;
    };
    std::vector<Entry> m_entries;
};

} // namespace kq
