// SPDX-License-Identifier: MIT
// The launcher's side of the updater: its setup and hooks into the game, the builder and the
// window, the update button in the footer and the patch notes.
#include "launcher.h"

#include "builder/game_builder.h"
#include "core/installation.h"
#include "core/logs.h"
#include "game/game_host.h"
#include "play/play_session.h"
#include "platform/platform.h"
#include "ui/main_frame.h"
#include "ui/sheets.h"
#include "ui/update/patch_notes_sheet.h"
#include "ui/update/update_button.h"
#include "update/updater.h"

#include <QCoreApplication>
#include <QHBoxLayout>

namespace kq {

void Launcher::wireUpdater()
{
    // The path is read now: after a swap the running image is the ".old" file.
    m_updater->setup(UpdaterSetup::forLauncher(installationRoot(),
                                               QString::fromStdString(platform::currentExecutablePath()),
                                               instanceNumber(), m_startup.options.updateTest,
                                               m_startup.switches.updateApi));
    UpdaterHooks hooks;
    hooks.busy = [this] {
        return m_game->inGameRun() != InGameRun::None || m_game->startWaitsForHold() || m_builder->busy() ||
               m_play->navigationLocked() || matchUnderway(m_play->state());
    };
    hooks.stopGame = [this](std::function<void()> stopped) {
        m_game->stopGame(QStringLiteral("update"), std::move(stopped));
    };
    // The game host itself declines in offline mode and with "--no-game".
    hooks.startGame = [this] { m_game->prelaunch(); };
    hooks.showDialog = [this](const QString& title, const QString& text, std::function<void()> closed) {
        trace(QStringLiteral("update: dialog %1: %2").arg(title, text));
        askSheet(this, title, text, {}, [closed = std::move(closed)](int) {
            if (closed)
                closed();
        });
    };
    hooks.quit = [] { QCoreApplication::quit(); };
    m_updater->setHooks(std::move(hooks));
    connect(m_updater, &Updater::stateChanged, this, &Launcher::refreshStatus);
}

void Launcher::placeUpdateButton()
{
    // A part of every frame build: each new frame gets its button once.
    if (!m_frame || !m_frame->footerTrailing())
        return;
    auto* button = new UpdateButton(m_updater, [this] { showPatchNotes(); }, m_frame);
    m_frame->footerTrailing()->addWidget(button);
}

void Launcher::checkForUpdate()
{
    m_updater->checkForUpdate();
}

void Launcher::installUpdate()
{
    m_updater->installUpdate();
}

void Launcher::showPatchNotes()
{
    showPatchNotesSheet(this, m_updater, [this] { installUpdate(); });
}

} // namespace kq
