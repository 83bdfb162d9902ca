// SPDX-License-Identifier: MIT
// The quick menu: a tool window at the right edge of the launcher, opened from inside the game
// with START + BACK, with the session's actions, the volumes and voice chat, and the exit.
#pragma once

#include "frame_hooks.h"

#include <QFrame>

class QPushButton;

namespace kq {

class SettingsStore;

class QuickMenu : public QFrame
{
    Q_OBJECT
public:
    QuickMenu(QWidget* mainWindow, QuickMenuHooks hooks, const SettingsStore* store);
    ~QuickMenu() override;

    /// Places the menu at the right edge of the main window, as high as the window.
    void place();
    /// Makes the rows lower when the menu would be higher than the space it has.
    void fitHeight(int available);
    /// Forgets the hooks: the window that gave them is going away, and closing the menu then
    /// must not call back into it.
    void detachHooks() { m_hooks = QuickMenuHooks(); }

private:
    void addAction(const QString& text, bool primary, std::function<void()> action);
    void addVolumeRow(const QString& caption, const QString& key, const std::function<void(int)>& apply);
    void addVoiceRow();
    void onExitPressed();

    QWidget* m_mainWindow;
    QuickMenuHooks m_hooks;
    const SettingsStore* m_store;
    QPushButton* m_firstAction = nullptr;
    QPushButton* m_exit = nullptr;
    bool m_offerOnScreen = false;
};

} // namespace kq
