// SPDX-License-Identifier: MIT
// The replay list on the Profile page: one row per saved replay (result, time, fighters,
// opponent, version chip, ranked sticker, star, Play, Delete), "Show more", and the replays
// message line. Every text taken from a replay file is shown as plain text.
#pragma once

#include "replay/replay_list.h"

#include <QPointer>
#include <QWidget>
#include <functional>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace kq {

struct ReplayListHooks
{
    std::function<ReplayListing(int limit)> list;
    std::function<void(const QString& path)> play;
    /// Moves a replay in or out of "kept"; false when it could not be moved.
    std::function<bool(const QString& path)> toggleStar;
    std::function<void(const QString& path)> remove;
    /// The message line's text and whether it is an error.
    std::function<std::pair<QString, bool>()> message;
    bool toolTips = true; ///< the classic interface shows tool tips
};

class ReplayListPage : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kFirstLimit = 30;
    static constexpr int kMoreStep = 30;
    static constexpr int kDeleteArmMs = 3000;

    explicit ReplayListPage(ReplayListHooks hooks, QWidget* parent = nullptr);

    /// Reads the store again and rebuilds the rows (while hidden: once shown again).
    void refreshReplayList();
    /// Shows the playback's message line.
    void refreshMessage();
    int limit() const { return m_limit; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* buildRow(const ReplayRow& row);
    void showError(const QString& text);

    ReplayListHooks m_hooks;
    bool m_stale = false; ///< the store changed (or was never read) while the list was hidden
    int m_limit = kFirstLimit;
    QLabel* m_message = nullptr;
    QWidget* m_rows = nullptr;
    QVBoxLayout* m_rowsLayout = nullptr;
    QString m_ownError; ///< the list's own error (a failed move), shown until the next rebuild
};

/// Puts the replay list into the Profile page (before its closing stretch); returns it.
ReplayListPage* placeReplayList(QWidget* profilePage, ReplayListHooks hooks);

} // namespace kq
