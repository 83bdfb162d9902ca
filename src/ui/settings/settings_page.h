// SPDX-License-Identifier: MIT
// The settings page: its eight sections behind tabs, the BUILD GAME section bound to the game
// builder, and the first section chosen by the start-up switch.
#pragma once

#include "build_section.h"
#include "section_page.h"

#include <QStringList>
#include <functional>
#include <optional>

namespace kq {

class GameBuilder;
class SettingsStore;

enum SettingsSection : int {
    SectionGraphics = 0,
    SectionAudio = 1,
    SectionOnline = 2,
    SectionController = 3,
    SectionButtonMapping = 4,
    SectionKeyboardMapping = 5,
    SectionBuildGame = 6,
    SectionVoice = 7,
    SectionCount = 8
};

/// "GRAPHICS" … "VOICE BETA", in tab order.
QStringList settingsSectionNames();

/// The section the page starts on: "KQ_LAUNCHER_TAB" limited to the sections present, else the
/// first one.
int firstSettingsSection(std::optional<int> requested);

struct SettingsPageSetup
{
    int currentSection = SectionGraphics;
    /// The player chose a section (the owner keeps it for the next build of the page).
    std::function<void(int section)> sectionChosen;
    /// "Done": back to the current mode.
    std::function<void()> done;
    GameBuilder* builder = nullptr;
    const SettingsStore* store = nullptr;
    BuildSectionHooks buildHooks;
};

struct SettingsPage
{
    SectionPage frame;
    BuildSection* build = nullptr; ///< owned by its section widget
};

SettingsPage buildSettingsPage(const SettingsPageSetup& setup, QWidget* parent = nullptr);

} // namespace kq
