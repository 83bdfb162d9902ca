// SPDX-License-Identifier: MIT
// The footer's update button with its download bar: "Patch notes" when no update is known, the
// gold "Update available – tag" offer when one is, and the installation's status (disabled)
// while it downloads and installs, with the download's progress beside it. Found by its object
// name "updateButton" (no meta-object of its own, so the widget library needs the updater only
// where the button is used).
#pragma once

#include <QWidget>
#include <functional>

class QProgressBar;
class QPushButton;

namespace kq {

class Updater;

class UpdateButton : public QWidget
{
public:
    /// `open` runs on a click (the patch notes, with their Install action).
    UpdateButton(Updater* updater, std::function<void()> open, QWidget* parent = nullptr);

    /// Follows the updater's state: text, style, enabled state and the download bar.
    void refresh();

    QPushButton* notesButton() const { return m_notes; }
    QPushButton* offerButton() const { return m_offer; }
    QProgressBar* progressBar() const { return m_progress; }
    /// The button shown now.
    QPushButton* shownButton() const;

private:
    Updater* m_updater; ///< the launcher's, living longer than any frame
    std::function<void()> m_open;
    QPushButton* m_notes = nullptr;
    QPushButton* m_offer = nullptr;
    QProgressBar* m_progress = nullptr;
};

} // namespace kq
