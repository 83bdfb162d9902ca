// SPDX-License-Identifier: MIT
// The main window and composition root: it owns every subsystem for the life of the process,
// builds them in dependency order and tears them down in the fixed closing order.
#pragma once

#include "core/idle_work.h"
#include "core/launch_options.h"
#include "core/launcher_settings.h"
#include "core/settings_store.h"
#include "play/lobby_rules.h"
#include "ui/page_registry.h"

#include "game/game_hooks.h"
#include "net/lobby/account_controller.h"
#include "ui/frame_hooks.h"
#include "ui/play_view.h"

#include <QMainWindow>
#include <QPointer>
#include <QTimer>

namespace kq {

class GameBuilder;
class GameHost;
class AccountController;
class LobbyLink;
class MainFrame;
class MatchAlert;
class MatchPath;
class LobbyProbe;
class OfflineVersus;
class OnlineRun;
class PlaySession;
class PracticeSession;
class ReplayListPage;
class ReplayPlayback;
class ReplayRecorder;
class ScriptedInput;
class UpnpMapper;
class Updater;
class VoiceSession;

class Launcher : public QMainWindow
{
    Q_OBJECT
public:
    /// Reads the settings, starts the parked game and creates the subsystems; the window is
    /// built by finishStart(), once the fonts and the look are loaded.
    explicit Launcher(const Startup& startup, QWidget* parent = nullptr);
    ~Launcher() override;
    /// Builds the window and its pages, wires them, and starts the link and the update checks.
    void finishStart();

    int instanceNumber() const { return m_startup.options.instance; }
    bool closing() const { return m_closing; }
    const LauncherSettings& settings() const { return m_settings; }
    const SettingsStore& store() const { return m_store; }
    /// Game processes ended at start; read once by the next game start.
    int takeStaleGameProcesses();
    void setStaleGameProcesses(int count);

    /// The window frame (rebuilt when the button-icon style changes: never keep the pointer).
    MainFrame* frame() const { return m_frame; }
    void showPage(int page);
    void selectMode(int page);
    void refreshStatus();
    /// Builds the window: first from the constructor, again after a change of the button-icon
    /// style (the old frame is deleted first). Timers and navigation are set up only once.
    void build();
    /// The 50 ms window tick; the session keys of the play parts connect to it. It runs only
    /// while a play session, the scripted pad or the scripted input needs it.
    const QTimer& windowTick() const { return m_windowTick; }
    void updateWindowTick();

    /// The update button's action: the patch notes, with Install while an update is known.
    void showPatchNotes();
    void installUpdate();

private:
    /// Reads the parked game's status when it is not at its hold yet: between the steps of the
    /// start (the event loop, which would notice it, is not running yet) and at every refresh
    /// of the frame while it loads.
    void noticeParkedGame();
    /// The pages and page parts every build of the frame puts in (registered once).
    void registerPages();
    /// The settings page, built with the window and again with each rebuild.
    QWidget* buildSettings();
    void installNavigation();
    void applyInitialSize();
    /// Every relation between the subsystems and the window, in one place.
    void wire();
    void checkForUpdate();
    /// The play session's hooks, the search pages and the offer's pad buttons: launcher_play.cpp.
    void wirePlay();
    void wirePath();
    void registerSearchPages();
    QWidget* buildSearchPage(bool ranked);
    // launcher_lobby.cpp
    QWidget* buildLobbyListPage();
    LobbyFilter lobbyFilter() const;
    /// The create card's choices kept in the settings ("lobby/mode", "lobby/team_size", "lobby/health").
    LobbyCreateChoice storedLobbyChoice() const;
    void storeLobbyChoice(const LobbyCreateChoice& choice);
    void chooseSearchValue(int choice, const QVariant& value);
    /// The offer's and the search's controller buttons, read on the window tick.
    void padTick();
    /// The replay recorder, playback and list: launcher_replay.cpp.
    void createReplays();
    void registerReplayList();
    void refreshReplayList();
    /// The actions of an unattended run ("--auto") after a fresh login.
    void runUnattended();
    void showDemo(const QString& demo);
    /// The updater's setup and hooks, and its button in the footer (placed again whenever the
    /// frame is rebuilt): launcher_update.cpp.
    void wireUpdater();
    void placeUpdateButton();
    void closeDown();
    /// What the frame shows of the link, the account, the game and the play session.
    FrameSession frameSession() const;
    PlayViewInputs playViewInputs() const;
    QString playerName() const;
    /// The game's, the account's and the frame's hooks into the rest of the launcher.
    GameHooks gameHooks();
    AccountHooks accountHooks();
    FrameHooks frameHooks();

    const Startup& m_startup;
    SettingsStore m_store;
    LauncherSettings m_settings;
    LobbyCreateChoice m_lobbyChoice; ///< the create card's choices kept for this run
    bool m_closing = false;
    int m_staleGameProcesses = 0;
    /// The game build named by the last greeting the link sent.
    QString m_greetedBuild;

    MainFrame* m_frame = nullptr;
    PageRegistry m_pages;
    LobbyLink* m_link = nullptr;
    PlaySession* m_play = nullptr;
    AccountController* m_account = nullptr;
    GameHost* m_game = nullptr;
    OnlineRun* m_onlineRun = nullptr;
    PracticeSession* m_practice = nullptr;
    OfflineVersus* m_offline = nullptr;
    VoiceSession* m_voice = nullptr;
    ReplayRecorder* m_replay = nullptr;
    ReplayPlayback* m_playback = nullptr;
    /// The Profile page's replay list (rebuilt with the frame: never keep the pointer elsewhere).
    QPointer<ReplayListPage> m_replayList;
    Updater* m_updater = nullptr;
    UpnpMapper* m_upnp = nullptr;
    GameBuilder* m_builder = nullptr;
    MatchAlert* m_alert = nullptr;
    MatchPath* m_matchPath = nullptr;
    LobbyProbe* m_probe = nullptr;
    /// The pad state the offer and search buttons act on, and since when it lasts.
    struct PadArming
    {
        int state = 0;
        qint64 since = 0;
        bool acceptHeld = false;
        bool cancelHeld = false;
    } m_padArming;
    QTimer m_updateTimer;
    /// Start work nobody waits for (the window's icon, the registry entry, the first update
    /// check), in idle turns once the window's first picture is made.
    IdleWork m_afterStart;
    QTimer m_windowTick;
    ScriptedInput* m_script = nullptr;
    /// The settings section shown; -1 until the first build takes it from "KQ_LAUNCHER_TAB".
    int m_settingsSection = -1;
};

} // namespace kq
