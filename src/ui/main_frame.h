// SPDX-License-Identifier: MIT
// The window frame: the top bar with its navigation, the page stack, the console tile row, the
// footer with the connection dot and the server notice, the exit page and the account page's
// style question. It decides which page is really shown (page_rules.h) and refreshes what the
// frame shows from the session the launcher provides.
#pragma once

#include "bg_widget.h"
#include "core/idle_work.h"
#include "frame_hooks.h"
#include "page_ids.h"

#include <QElapsedTimer>
#include <QMap>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <map>
#include <optional>
#include <vector>

class QAbstractButton;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace kq {

class QuickMenu;
class SettingsStore;
struct Startup;

class MainFrame : public BgWidget
{
    Q_OBJECT
public:
    struct Options
    {
        bool consoleUi = false;
        bool offlineMode = false;
        bool uiAsked = true;
        bool timingAlways = false; ///< "KQ_LAUNCHER_TIMING"
        bool testNav = false;      ///< "KQ_TEST_NAV" is set
        bool testChannel = false;  ///< the test-channel marker exists
        QStringList arguments;     ///< the launcher's arguments, program name excluded
        /// The page showing at the start is built in the first turn after the window is shown,
        /// so that the window comes up with its frame first (the first build only).
        bool firstPageAfterShow = false;
    };

    MainFrame(const Options& options, const SettingsStore* store, FrameHooks hooks,
              QWidget* parent = nullptr);
    ~MainFrame() override;

    // Page operations.
    void showPage(int page);
    void selectMode(int page);
    void goOnline();
    /// Asks whether to start again in offline mode, and does so on "Yes".
    void playOffline();
    void setUiStyle(bool console);
    void refreshStatus();
    /// Asks for refreshStatus() at the next turn of the event loop, or once 16 ms have passed
    /// since the last refresh: any number of requests before then make one refresh, so a
    /// burst of server messages redraws the frame at most once per frame.
    void requestRefresh();
    bool navigationLocked() const;
    void updateNotice();
    void updateInvitesButton();
    void fitTopBar();
    /// The 50 ms window tick: refreshes the frame whenever the navigation lock changes.
    void tick();
    /// Applies "--page" and the other start-up switches (once, after the window is built).
    void applyStartupSwitches(const Startup& startup);

    /// Page refresh hooks, run at the end of every refreshStatus(). With a context object the
    /// hook goes away with it, so no hook outlives the widgets it touches.
    void addRefresher(std::function<void()> refresher, QObject* context = nullptr);

    /// Puts a page's real content in place of its placeholder (pages 4 and 8 get a scroll area
    /// unless scrolled is false: the frame's own placeholder holds the parts placed in it).
    void setPage(int page, QWidget* content, bool scrolled = true);
    /// A page whose content is built when it is first shown, or in an idle turn after the
    /// start, whichever comes first: the window appears without waiting for every page.
    void setPageBuilder(int page, std::function<QWidget*()> build);
    /// A part a feature places into a page (a form, a section): placed when the page is first
    /// shown or warmed up, after the page's own content; at once when the page is showing.
    void addPagePart(int page, std::function<void()> place);
    /// Builds the page and places its parts now when they still wait.
    void ensurePage(int page);
    /// Builds every page and part that still waits.
    void ensureAllPages();
    /// Work for the window that can follow its first picture (the logo and icons, the footer's
    /// parts): at once, or once the window is first shown, in the loop's idle turns after the
    /// page showing then, one piece per turn in the order given.
    void whenShown(std::function<void()> work);
    /// Runs now the work that still waits for an idle turn (scripted input acts on the window
    /// as it is about to be painted). Nothing before the window is first shown.
    void settle();
    QWidget* pageWidget(int page) const;
    /// The account page's area for the login form (null until the account page is built).
    QWidget* accountFormSlot() const { return m_accountForm; }
    /// The footer's right end, where the update button goes.
    QHBoxLayout* footerTrailing() const { return m_footerTrailing; }

    /// Overrides the connection line of the footer (text and style); empty text returns to the
    /// line derived from the session.
    void setStatusLine(const QString& text, const QString& style);
    /// The server notice and its target time in epoch seconds (0 = no countdown).
    void setNotice(const QString& text, qint64 at);
    /// Test states of the scripted input ("login", "guest", "logout" here; the rest go to the
    /// lobby room).
    void testState(const QString& name);

    int currentPage() const;
    int currentTab() const { return m_currentTab; }
    bool consoleUi() const { return m_options.consoleUi; }
    bool offlineMode() const { return m_options.offlineMode; }
    bool uiAsked() const { return m_uiAsked; }
    FrameSession session() const;
    QStringList dumpLines() const;

    QWidget* topBar() const { return m_topBar; }
    QWidget* contentArea() const { return m_contentArea; }
    QStackedWidget* pages() const { return m_pages; }
    QWidget* tileRow() const { return m_tileRow; }
    const QMap<int, QAbstractButton*>& tabButtons() const { return m_tabButtons; }
    QPushButton* navSettings() const { return m_navSettings; }
    QPushButton* navOnline() const { return m_navOnline; }
    QPushButton* navOffline() const { return m_navOffline; }
    QPushButton* navProfile() const { return m_navProfile; }
    QPushButton* navExit() const { return m_navExit; }
    QLabel* statusDot() const { return m_statusDot; }
    QLabel* noticeLabel() const { return m_noticeLabel; }
    QPushButton* invitesButton() const { return m_invitesButton; }
    QPushButton* pill() const { return m_pill; }
    QLabel* padMarkLeft() const { return m_padMarkLeft; }
    QLabel* padMarkRight() const { return m_padMarkRight; }
    /// The buttons LB / RB cycle through, in x order.
    QList<QAbstractButton*> sectionButtons() const;
    void switchSection(int step);
    /// Opens the quick menu, or closes it when open.
    void toggleQuickMenu();
    QWidget* quickMenu() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void buildTopBar(QVBoxLayout* root);
    /// ensurePage() for the page being shown, unless that waits for the window to be shown.
    void ensureShownPage(int page);
    void buildContent(QVBoxLayout* root);
    void buildFooter(QVBoxLayout* content);
    void buildPages();
    /// The frame's own content of a page: the account page, the exit page, or a placeholder.
    QWidget* buildFramePage(int page);
    QWidget* buildPlaceholder(int page);
    QWidget* buildAccountPage();
    QWidget* buildExitPage();
    void refreshAccountPage(const FrameSession& s);
    /// Whether the account page asks which interface to use (built or not).
    bool styleQuestionShown(const FrameSession& s) const { return s.loggedIn && !m_uiAsked; }
    /// Follows the link through the session: why it is down, for the account page.
    void followLink(const FrameSession& s);
    /// Sizes the pill and the bell so that their round ends stay round.
    void fitTopBarButtons();
    void applyNavMarks(int shownPage, bool exempt);
    void logTiming(int page, const QElapsedTimer& clock);
    void restartWith(const QStringList& arguments);
    void startSwitchTimers(const Startup& startup);
    /// Styles and lays out one hidden page ahead of its first showing, then the next.
    void warmUpPage(int index);
    static constexpr int kWarmUpDelayMs = 300;

    Options m_options;
    const SettingsStore* m_store;
    FrameHooks m_hooks;
    bool m_uiAsked = true;
    int m_currentTab = 0;
    bool m_lastLocked = false;
    QString m_noticeText;
    qint64 m_noticeAt = 0;
    QString m_statusText;
    QString m_statusStyle;
    int m_lastInviteCount = -1;
    std::optional<FrameSession> m_testSession;
    /// The page shown last and whether it was exempt from the lobby redirection.
    int m_shownPage = -1;
    bool m_shownExempt = false;
    bool m_redirecting = false;
    /// Why the server is out of reach, as far as the frame has seen it.
    enum class LinkTrouble { None, Lost, NoAnswer };
    LinkTrouble m_linkTrouble = LinkTrouble::None;
    bool m_wasWelcomed = false;

    QWidget* m_topBar = nullptr;
    QWidget* m_contentArea = nullptr;
    QStackedWidget* m_pages = nullptr;
    QWidget* m_tileRow = nullptr;
    QMap<int, QAbstractButton*> m_tabButtons;
    QPushButton* m_navOnline = nullptr;
    QPushButton* m_navOffline = nullptr;
    QPushButton* m_navProfile = nullptr;
    QPushButton* m_navExit = nullptr;
    QPushButton* m_navSettings = nullptr;
    QLabel* m_padMarkLeft = nullptr;
    QLabel* m_padMarkRight = nullptr;
    QPushButton* m_pill = nullptr;
    QLabel* m_pillBadge = nullptr;
    QLabel* m_pillText = nullptr;
    QPushButton* m_invitesButton = nullptr;
    QLabel* m_statusDot = nullptr;
    QLabel* m_noticeLabel = nullptr;
    QHBoxLayout* m_footerTrailing = nullptr;
    QTimer m_noticeTimer;
    QTimer m_refreshTimer; ///< armed by requestRefresh(), single shot
    QElapsedTimer m_lastRefresh; ///< since the last refresh, for one refresh per frame
    QString m_pillKey;            ///< what the pill showed at the last refresh

    // The account page.
    QWidget* m_styleQuestion = nullptr;
    QLabel* m_loggedInAs = nullptr;
    QWidget* m_reconnect = nullptr;
    QLabel* m_reconnectTitle = nullptr;
    QLabel* m_reconnectText = nullptr;
    QWidget* m_accountForm = nullptr;
    QWidget* m_linkHelp = nullptr;
    QLabel* m_linkReason = nullptr;
    QPushButton* m_playOffline = nullptr;

    struct Refresher
    {
        std::function<void()> run;
        QPointer<QObject> context;
        bool bound = false;
    };
    std::vector<Refresher> m_refreshers;
    struct PendingPage
    {
        std::function<QWidget*()> build;
        bool scrolled = true; ///< setPage()'s scroll area for pages 4 and 8
    };
    std::map<int, PendingPage> m_pendingPages;
    std::map<int, std::vector<std::function<void()>>> m_pendingParts;
    bool m_holdShownPage = false; ///< firstPageAfterShow, until the first show
    IdleWork m_afterShow;
    bool m_startupApplied = false;
    QPointer<QuickMenu> m_quickMenu;
};

} // namespace kq
