// SPDX-License-Identifier: MIT
// Builds the game from the player's copy with the builder script that ships beside the
// launcher, and keeps the build current by itself (relink and update) when a new builder or new
// prebuilt code arrives. GUI-free: the settings page reads buildUi() and calls the operations.
#pragma once

#include "game/game_layout.h"

#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace kq {

/// What the settings page shows for the build.
struct BuildUi
{
    QString status;
    QString statusStyle;  ///< "err" while an error stands, else "muted"
    QString buttonText;
    bool progressVisible = false;
    int progress = 0;
};

/// What the builder needs from the rest of the launcher. Unset hooks do nothing.
struct BuilderHooks
{
    /// Stops the parked game for a build and calls back once it is gone (at once when there
    /// is none); the game stays down until the run ends (runFinished).
    std::function<void(std::function<void()> stopped)> stopParkedGame;
    /// The processor features the game lacks, empty when none.
    std::function<QString()> missingCpuFeatures;
};

class GameBuilder : public QObject
{
    Q_OBJECT
public:
    GameBuilder(QString root, QString settingsPath, QObject* parent = nullptr);
    ~GameBuilder() override;

    void setHooks(BuilderHooks hooks) { m_hooks = std::move(hooks); }

    /// Starts a check run for a copy; a successful check is followed by the build run.
    void checkCopy(const QString& path);
    /// The build button before its question: cancels a running builder, or checks that a build
    /// can run at all. True when the player should now be asked for the copy.
    bool prepareBuildFromCopy();
    /// Ends a running builder and every process it started.
    void cancel();
    /// True when the game must not start now: the builder runs, or an update was started or
    /// has failed. Called before every start of the parked game.
    bool autoUpdateGame();
    /// The parked game cannot start on this PC (a processor too old): the build section shows it.
    void setBuildError(const QString& text);
    /// Starts the builder with extra arguments.
    void runBuilder(const QStringList& arguments);

    bool running() const;
    /// Running, or a check run waits for the parked game to go away first.
    bool busy() const { return running() || m_checkPending; }
    bool checkPhase() const { return m_checkPhase; }
    bool autoUpdateRunning() const { return m_autoUpdateRunning; }
    bool autoUpdateFailed() const { return m_autoUpdateFailed; }
    const QString& buildError() const { return m_error; }
    const QString& buildStatusText() const { return m_statusText; }
    const QString& buildDoneLine() const { return m_doneLine; }
    int progress() const { return m_progress; }
    BuildUi buildUi() const;

    /// The builder log, "native/launcher_build.txt" under the root.
    QString logPath() const;
    /// The shipped interpreter, else python3 or python on the search path; empty when none.
    QString interpreter() const;
    qint64 builderPid() const;

signals:
    void uiChanged();
    /// A build or an update succeeded: the installation changed (new fingerprint).
    void buildSucceeded();
    /// A run ended (after all of its consequences): the parked game may start again.
    void runFinished(bool succeeded);

private:
    void log(const QString& text) const;
    void handleLines(const QStringList& lines);
    void onFinished(int exitCode, QProcess::ExitStatus status);
    void onError(QProcess::ProcessError error);
    void afterRun();
    void refresh();
    /// Ends a running builder without waiting: the process object goes once it has ended.
    void retireProcess();

    GameLayout m_layout;
    QString m_settingsPath;
    BuilderHooks m_hooks;
    std::unique_ptr<QProcess> m_process;
    std::unique_ptr<class BuilderLineSplitter> m_splitter;
    QString m_statusText;
    QString m_error;
    QString m_source;
    QString m_doneLine;
    bool m_checkPhase = false;
    bool m_checkPending = false; ///< a check run waits for the parked game to stop
    quint64 m_checkRequest = 0;  ///< counts check requests; a stale continuation does nothing
    bool m_autoUpdateRunning = false;
    bool m_autoUpdateFailed = false;
    int m_progress = 0;
};

} // namespace kq
