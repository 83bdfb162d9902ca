// SPDX-License-Identifier: MIT
// A page with section tabs (the settings page, and the profile page with its "Log out"): a
// "card" frame, the tab buttons in an exclusive group, one section widget per tab in a stack,
// and the "Done" button back to the current mode. Laid out for the style the look runs in.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

class QAbstractButton;
class QFrame;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;
class QWidget;

namespace kq {

struct SectionPageSetup
{
    QString title;            ///< the classic header's title
    QStringList sectionNames; ///< one tab and one section per name
    int currentIndex = 0;     ///< the section shown first (limited to the sections present)
    /// Shows "Log out" in the header. The caller decides: the profile page, with a player
    /// logged in with an account.
    bool withLogOut = false;
    std::function<void()> logOut;
    /// "Done": back to the current mode (the launcher's selectMode(currentTab)).
    std::function<void()> done;
    /// After a tab was clicked and its section shown, with the new index.
    std::function<void(int index)> onTab;
};

struct SectionPage
{
    QFrame* page = nullptr; ///< the page, object name "card"
    QList<QAbstractButton*> tabButtons;
    /// The layout of each section: the caller fills it.
    QList<QVBoxLayout*> sectionLayouts;
    QStackedWidget* sections = nullptr;
    QPushButton* doneButton = nullptr;   ///< hidden in the console style
    QPushButton* logOutButton = nullptr; ///< null without withLogOut
};

SectionPage buildSectionPage(const SectionPageSetup& setup, QWidget* parent = nullptr);

/// Shows a section as a click on its tab would, without running onTab; out-of-range indexes
/// are ignored.
void showSection(const SectionPage& page, int index);

} // namespace kq
