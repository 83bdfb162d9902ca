// SPDX-License-Identifier: MIT
// The launcher's side of the updater: its setup and hooks into the game, the builder and the
// window, the update button in the footer and the patch notes.
#include "launcher.h"

#include "builder/game_builder.h"
#include "core/installation.h"
#include "core/logs.h"
#include "game/game_host.h"
#include "platform/platform.h"
#include "ui/main_frame.h"
#include "ui/sheets.h"
#include "ui/update/patch_notes_sheet.h"
#include "ui/update/update_button.h"
#include "update/updater.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QTimer>

namespace kq {

namespace {

/// Calls back after the window got a new child (a rebuilt frame is one), once the rebuild is
/// done. The child is not fully made when it is added, so every new child counts; the call back
/// is cheap and does nothing when the frame has its button.
class FrameWatcher : public QObject
{
public:
    FrameWatcher(QWidget* window, std::function<void()> changed) : QObject(window), m_changed(std::move(changed))
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::ChildAdded && static_cast<QChildEvent*>(event)->child()->isWidgetType())
            QTimer::singleShot(0, this, [this] { m_changed(); });
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_changed;
};

} // namespace

void Launcher::wireUpdater()
{
    // The path is read now: after a swap the running image is the ".old" file.
    m_updater->setup(UpdaterSetup::forLauncher(installationRoot(),
                                               QString::fromStdString(platform::currentExecutablePath()),
                                               instanceNumber(), m_startup.options.updateTest,
                                               m_startup.switches.updateApi));
    UpdaterHooks hooks;
    hooks.busy = [this] {
        const bool match = m_frame && m_frame->session().navigationLocked;
        return m_game->inGameRun() != InGameRun::None || m_game->startWaitsForHold() || m_builder->running() ||
               match;
    };
    hooks.stopGame = [this] {
        if (!m_game->hasProcess())
            return;
        m_game->writeGameCommand(QStringLiteral("quit"));
        m_game->endGame(QStringLiteral("update"));
        m_game->waitForFinished(3000);
    };
    hooks.startGame = [this] {
        if (!m_settings.offlineMode && !m_startup.options.noGame)
            m_game->prelaunch();
    };
    hooks.showDialog = [this](const QString& title, const QString& text, bool modal) {
        trace(QStringLiteral("update: dialog %1: %2").arg(title, text));
        askSheet(this, title, text, {}, modal);
    };
    hooks.quit = [] { QCoreApplication::quit(); };
    m_updater->setHooks(std::move(hooks));
    connect(m_updater, &Updater::stateChanged, this, &Launcher::refreshStatus);

    placeUpdateButton();
    new FrameWatcher(this, [this] { placeUpdateButton(); });
}

void Launcher::placeUpdateButton()
{
    if (!m_frame || !m_frame->footerTrailing() || m_frame->findChild<QWidget*>(QStringLiteral("updateButton")))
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
