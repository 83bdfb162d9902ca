// SPDX-License-Identifier: MIT
// The launcher's settings page: built with the window, its section kept across rebuilds and
// visits, its BUILD GAME section bound to the launcher's game builder.
#include "launcher.h"

#include "play/play_session.h"
#include "ui/main_frame.h"
#include "ui/settings/settings_page.h"

#include <QFrame>

namespace kq {

QWidget* Launcher::buildSettings()
{
    if (m_settingsSection < 0)
        m_settingsSection = firstSettingsSection(m_startup.switches.settingsTab);

    SettingsPageSetup setup;
    setup.currentSection = m_settingsSection;
    setup.sectionChosen = [this](int section) { m_settingsSection = section; };
    setup.done = [this] {
        if (m_frame)
            selectMode(m_frame->currentTab());
    };
    setup.builder = m_builder;
    setup.store = &m_store;
    // A match being set up or running holds the build button.
    setup.buildHooks.matchBusy = [this] { return matchUnderway(m_play->state()); };

    const SettingsPage page = buildSettingsPage(setup);
    // The frame refreshes on every session change; the button follows the match state there.
    if (m_frame && page.build) {
        BuildSection* build = page.build;
        m_frame->addRefresher([build] { build->refresh(); }, build);
    }
    return page.frame.page;
}

} // namespace kq
