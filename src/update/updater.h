// SPDX-License-Identifier: MIT
// Checks the release feed and installs updates of the launcher: the update state of the
// window, the check at start and on the timer, the download on a worker thread, the
// installation with roll-back, "--update-test" and the restart. Worker threads only fetch and
// hash; every state change happens here, on the GUI thread, and a result that arrives after
// this object is gone is dropped.
#pragma once

#include "release_feed.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>

class QLockFile;

namespace kq {

/// What the updater asks of the rest of the launcher. Unset entries do nothing (or answer no).
struct UpdaterHooks
{
    /// A game is running, a match connection is being set up, or the builder runs.
    std::function<bool()> busy;
    /// A game process exists: tell it to quit and end it with the reason "update"; `stopped`
    /// runs once it is gone (at once when there is none). Nothing waits meanwhile.
    std::function<void(std::function<void()> stopped)> stopGame;
    /// Start the parked game again after a failed installation.
    std::function<void()> startGame;
    /// A dialog "title" with a text; `closed` (may be empty) runs when the player closed it.
    std::function<void(const QString& title, const QString& text, std::function<void()> closed)> showDialog;
    /// Leave the event loop (the application ends).
    std::function<void()> quit;
};

struct UpdaterSetup
{
    QString root;                 ///< installation root
    QString executablePath;       ///< this launcher's executable, as read at start-up
    int instance = 1;
    bool updateTest = false;      ///< "--update-test"
    bool testChannel = false;     ///< "test_channel.txt" in the root
    QString feedOverride;         ///< "KQ_UPDATE_API"
    QByteArray publicKeyHex;      ///< release public key; empty: digest only

    /// The setup of this process.
    static UpdaterSetup forLauncher(const QString& root, const QString& executablePath, int instance,
                                    bool updateTest, const QString& feedOverride);
};

/// The arguments of a restart: none for instance 1, else "--instance N".
QStringList restartArguments(int instance);

class Updater : public QObject
{
    Q_OBJECT
public:
    explicit Updater(QObject* parent = nullptr);
    Updater(UpdaterSetup setup, QObject* parent = nullptr);
    ~Updater() override;

    void setup(UpdaterSetup setup);
    void setHooks(UpdaterHooks hooks);

    /// Clears what an earlier installation left and asks the feed (skipped while an update is
    /// known or being installed).
    void checkForUpdate();
    /// The Install action.
    void installUpdate();
    /// Loads the patch notes once per process; notesChanged() follows.
    void loadPatchNotes();

    // The update state.
    QString updateTag() const { return m_offer.tag; }
    QString updateUrl() const { return m_offer.url; }
    QString updateSha256() const { return m_offer.sha256; }
    QString updateApiUrl() const { return m_updateApiUrl; }
    bool updateInstalling() const { return m_updateInstalling; }
    QString updateStatus() const { return m_updateStatus; }
    QString patchNotes() const { return m_patchNotes; }
    bool patchNotesLoaded() const { return m_notesState == NotesState::Loaded; }
    bool patchNotesFailed() const { return m_notesState == NotesState::Failed; }
    /// Percent of the download while it runs with a known length, else -1.
    int downloadPercent() const { return m_percent; }

    // Older names the window used.
    void checkNow() { checkForUpdate(); }
    bool updateFound() const { return !m_offer.url.isEmpty(); }
    bool installing() const { return m_updateInstalling; }

    /// The text of the update button: the status while installing, the error of a failed
    /// installation, the offer, or "Patch notes".
    QString buttonText() const;

    /// A check's result on the GUI thread (the worker's hand-over; tests hand results in).
    void takeCheckResult(const std::optional<UpdateOffer>& offer, int status = 200);
    /// The patch notes on the GUI thread; nothing means that they could not be loaded.
    void takePatchNotes(const std::optional<QString>& notes);

signals:
    /// The update state changed: refresh the button.
    void stateChanged();
    /// The download made progress (percent, -1 when unknown).
    void progressChanged(int percent);
    /// The patch notes arrived or could not be loaded.
    void notesChanged();

private:
    enum class NotesState { NotLoaded, Loading, Loaded, Failed };
    void onDownloadProgress(qint64 received, qint64 total);
    void onDownloadDone(QByteArray body, const QString& error, const QString& detail);
    /// Writes the patch into "update_tmp" and unpacks it there; the error text or empty.
    QString unpack(QByteArray body);
    /// Swaps the unpacked files into the installation (rolled back on failure).
    QString swapFiles();
    void finish(const QString& error);
    void setStatus(const QString& status);
    void startWorker(std::function<void()> job, std::function<void()> done,
                     std::function<void(qint64, qint64)> progress = {});

    UpdaterSetup m_setup;
    UpdaterHooks m_hooks;
    UpdateOffer m_offer;
    QString m_updateApiUrl;
    bool m_updateInstalling = false;
    QString m_updateStatus;
    QString m_lastError; ///< the failed installation's text, until the next one starts
    QString m_patchNotes;
    NotesState m_notesState = NotesState::NotLoaded;
    bool m_checking = false;
    int m_percent = -1;
    std::unique_ptr<QLockFile> m_installLock;
    /// Set when this object goes away: running workers give up early.
    std::shared_ptr<std::atomic_bool> m_cancel = std::make_shared<std::atomic_bool>(false);
};

} // namespace kq
