// SPDX-License-Identifier: MIT
// The BUILD GAME section of the settings page: the build button, the log button, the status
// line and the progress bar, following the game builder. The button starts a build from the
// player's copy (asking for it first) or cancels the running builder.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

class QAbstractButton;
class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace kq {

class GameBuilder;
class SettingsStore;

struct BuildSectionHooks
{
    /// An online match is being set up or runs: the build button waits until it is over.
    std::function<bool()> matchBusy;
    /// Asks the player for the copy and hands it to `chosen` (never called when they give
    /// none). Unset: the question sheet, then the file or folder dialog, starting at the last
    /// copy built from. Nothing waits for the answer.
    std::function<void(std::function<void(const QString& path)> chosen)> chooseCopy;
    /// Opens a file with the system's default application. Unset: the desktop services.
    std::function<void(const QString& path)> openFile;
};

class BuildSection : public QObject
{
    Q_OBJECT
public:
    /// Fills a section layout (already set on its section widget, which owns this object).
    BuildSection(QVBoxLayout* layout, GameBuilder* builder, const SettingsStore* store,
                 BuildSectionHooks hooks);

    QAbstractButton* buildButton() const { return m_buildButton; }
    QPushButton* logButton() const { return m_logButton; }
    QLabel* buildStatus() const { return m_buildStatus; }
    QProgressBar* buildProgress() const { return m_buildProgress; }

    /// Brings the controls up to date with the builder (and the match state for the button).
    void refresh();
    /// The build button: cancels a running builder, or asks for the copy and checks it.
    void buildGameFromCopy();
    /// The question sheet and the file or folder dialog; empty when the player gives none.
    void askForCopy(std::function<void(const QString& path)> chosen);

private:
    QPointer<GameBuilder> m_builder;
    const SettingsStore* m_store;
    BuildSectionHooks m_hooks;
    QAbstractButton* m_buildButton = nullptr;
    QPushButton* m_logButton = nullptr;
    QLabel* m_buildStatus = nullptr;
    QProgressBar* m_buildProgress = nullptr;
};

} // namespace kq
