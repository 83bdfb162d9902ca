// SPDX-License-Identifier: MIT
#include "quick_menu.h"

#include "core/settings_store.h"
#include "console_widgets.h"
#include "ui/input/navigator.h"
#include "page_ids.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>
#include <algorithm>

namespace kq {

// A frameless tool window that stays on top and is parented to the main window. Its rows are built
// from the facts read once here, so later play-state changes do not show in an open menu.
QuickMenu::QuickMenu(QWidget* mainWindow, QuickMenuHooks hooks, const SettingsStore* store)
    : QFrame(mainWindow, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      m_mainWindow(mainWindow), m_hooks(std::move(hooks)), m_store(store)
{
    setObjectName(QStringLiteral("quickMenu"));
    // Closing deletes the menu, so each action that closes it also ends its life.
    setAttribute(Qt::WA_DeleteOnClose);
    // The menu appears without taking activation from the window behind it.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral(
        "QFrame#quickMenu { background: #101014; border-left: 2px solid rgba(255,255,255,0.25); } "
        "QLabel { background: transparent; color: white; }"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 34, 28, 24);
    layout->setSpacing(12);

    // Without a facts hook, default facts are used, which add no search, practice or voice rows.
    const QuickMenuFacts f = m_hooks.facts ? m_hooks.facts() : QuickMenuFacts();
    // Remembered so the destructor does not switch the game pad back on while an offer was on
    // screen.
    m_offerOnScreen = f.offerPending;
    auto* title = new QLabel(f.playerName, this);
    title->setObjectName(QStringLiteral("quickTitle"));
    // Plain text, so a player name is never read as markup.
    title->setTextFormat(Qt::PlainText);
    title->setStyleSheet(QStringLiteral("font-size: 30px; font-weight: 700;"));
    layout->addWidget(title);
    if (f.searching) {
        auto* searching = new QLabel(QStringLiteral("SEARCHING FOR A GAME"), this);
        searching->setStyleSheet(QStringLiteral("font-size: 19px; font-weight: 700; color: #FFC832;"));
        layout->addWidget(searching);
    }
    layout->addSpacing(10);

    // Profile, Settings and Button mapping are offered only when no match, search or offer is
    // active.
    const bool calm = !f.matchRunning && !f.searching && !f.offerPending;
    if (f.searching)
        addAction(QStringLiteral("Stop searching"), true, m_hooks.stopSearch);
    // Guests always get a casual search, even when the last search was ranked.
    if (!f.searching && f.practiceRunning && f.maySearchFromPractice) {
        const bool ranked = f.lastSearchRanked && !f.guest;
        // The lambda copies the hook instead of using the menu, which is closed before the action
        // runs.
        auto search = m_hooks.search;
        addAction(ranked ? QStringLiteral("Search ranked") : QStringLiteral("Search casual"), true,
                  [search, ranked] {
                      if (search)
                          search(ranked);
                  });
    }
    // In practice, "Back" is shown unless a match runs, and it is primary only when no search
    // runs.
    if (f.practiceRunning && !f.matchRunning)
        addAction(QStringLiteral("Back to the launcher"), !f.searching, m_hooks.backFromPractice);
    if (f.offlineGameRunning)
        addAction(QStringLiteral("Back to the launcher"), true, m_hooks.endOffline);
    if (calm) {
        auto show = m_hooks.showOverGame;
        addAction(QStringLiteral("Profile"), false, [show] {
            if (show)
                show(PageProfile);
        });
        addAction(QStringLiteral("Settings"), false, [show] {
            if (show)
                show(PageSettings);
        });
        addAction(QStringLiteral("Button mapping"), false, m_hooks.showButtonMapping);
    }

    addVolumeRow(QStringLiteral("Music"), QStringLiteral("vol_music"), m_hooks.musicVolume);
    addVolumeRow(QStringLiteral("Effects and voices"), QStringLiteral("vol_sfx"), m_hooks.effectsVolume);
    addVoiceRow();

    if (f.inMatchOrQueue) {
        QString state;
        bool on = false;
        // A connected opponent shows ON with the mute state; otherwise the announcement alone
        // decides between ON and OFF. ON is shown in green and OFF in grey.
        if (f.opponentVoiceConnected) {
            state =
                f.opponentMutedByYou ? QStringLiteral("ON - muted by you") : QStringLiteral("ON - connected");
            on = true;
        } else {
            on = f.opponentVoiceAnnounced;
            state = on ? QStringLiteral("ON") : QStringLiteral("OFF");
        }
        auto* voice = new QLabel(QStringLiteral("Opponent's voice chat: %1").arg(state), this);
        voice->setObjectName(QStringLiteral("opponentVoice"));
        voice->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: 700; color: %1;")
                                 .arg(on ? QStringLiteral("#3ecf8e") : QStringLiteral("#9A9AA8")));
        layout->addWidget(voice);
    }
    layout->addStretch(1);

    // Exit is added after the stretch, so it sits at the bottom; it quits only on a second press.
    m_exit = makeAction(QChar(), QStringLiteral("Exit to Windows"), false, this);
    m_exit->setObjectName(QStringLiteral("quickExit"));
    m_exit->setFixedHeight(84);
    connect(m_exit, &QPushButton::clicked, this, &QuickMenu::onExitPressed);
    layout->addWidget(m_exit);

    // While the menu is open it is the secondary window and the game pad is switched off; the
    // destructor undoes both.
    setSecondaryWindow(this);
    if (m_hooks.gamePad)
        m_hooks.gamePad(false);
}

QuickMenu::~QuickMenu()
{
    // The pad is switched back on unless an offer was on screen when the menu was built.
    if (m_hooks.gamePad && !m_offerOnScreen)
        m_hooks.gamePad(true);
    // The secondary window is cleared only if it is still this menu, so a newer window is not
    // unregistered.
    if (secondaryWindow() == this)
        setSecondaryWindow(nullptr);
}

void QuickMenu::place()
{
    if (!m_mainWindow)
        return;
    const QRect frame = m_mainWindow->geometry();
    fitHeight(frame.height());
    // Width 560, aligned to the right edge: QRect::right() is left + width - 1, so a left edge of
    // right - 559 puts the menu's last column on the window's last column.
    setGeometry(frame.right() - 559, frame.top(), 560, frame.height());
}

void QuickMenu::fitHeight(int available)
{
    // The menu is as high as the window. On a short window its rows step down in two stages
    // (actions 84 -> 64 -> 56 px, value rows 72 -> 56 -> 48 px, tighter spacing) rather than
    // reaching past the window's lower edge.
    struct Stage
    {
        int action;
        int row;
        int spacing;
        QMargins margins;
    };
    // A stage is applied only while the layout's minimum height still exceeds the available
    // height. If a 700 px window needs 760 px, stage one runs, and stage two runs only if more
    // than 700 px is still needed. After both stages the layout stays as it is, even if it still
    // overflows.
    static const Stage stages[] = {{64, 56, 8, QMargins(28, 24, 28, 16)}, {56, 48, 6, QMargins(28, 16, 28, 12)}};
    auto* column = static_cast<QVBoxLayout*>(layout());
    for (const Stage& stage : stages) {
        column->activate();
        if (column->minimumSize().height() <= available)
            return;
        column->setSpacing(stage.spacing);
        column->setContentsMargins(stage.margins);
        // Actions and painted rows are matched among direct children only, while step boxes are
        // searched at every depth.
        for (ConsoleAction* action : findChildren<ConsoleAction*>(QString(), Qt::FindDirectChildrenOnly)) {
            action->setProperty("compact", true);
            action->setFixedHeight(stage.action);
        }
        for (PaintedBox* row : findChildren<PaintedBox*>(QString(), Qt::FindDirectChildrenOnly))
            row->setFixedHeight(stage.row);
        // Boxes stay 8 px shorter than their row: 48 px at the first stage and 40 px at the
        // second.
        for (StepBox* box : findChildren<StepBox*>())
            box->setFixedHeight(stage.row - 8);
    }
    column->activate();
}

void QuickMenu::addAction(const QString& text, bool primary, std::function<void()> action)
{
    ConsoleAction* button = makeAction(QChar(), text, primary, this);
    button->setFixedHeight(84);
    QPointer<QuickMenu> guard(this);
    // The QPointer becomes null once the menu is destroyed, so close() is never called on a
    // deleted menu.
    connect(button, &QPushButton::clicked, this, [guard, action] {
        // The menu closes first; the action may bring other windows forward.
        if (guard)
            guard->close();
        if (action)
            action();
    });
    static_cast<QVBoxLayout*>(layout())->addWidget(button);
    // The first action added is kept in m_firstAction.
    if (!m_firstAction)
        m_firstAction = button;
}

void QuickMenu::addVolumeRow(const QString& caption, const QString& key,
                             const std::function<void(int)>& apply)
{
    auto* box = new StepBox(this);
    box->setObjectName(key);
    box->setFixedSize(200, 56);
    box->setProperty("padNoPress", true);
    // Eleven steps from 0 to 100 in tens; each item's data is its percent.
    for (int step = 0; step <= 10; ++step)
        box->addItem(QStringLiteral("%1 %").arg(step * 10), step * 10);
    const int stored = m_store ? m_store->value(key, 100).toInt() : 100;
    // The stored percent is divided by 10 and clamped, so 75 selects index 7 (70 %), 250 selects
    // 10 and a negative value selects 0. With no store the row starts at 100 %.
    box->setCurrentIndex(std::clamp(stored / 10, 0, 10));
    const SettingsStore* store = m_store;
    // Each change stores the percent under the row's key and then passes it to the hook.
    connect(box, &QComboBox::currentIndexChanged, this, [box, key, store, apply](int index) {
        const int percent = box->itemData(index).toInt();
        if (store)
            store->setValue(key, percent);
        if (apply)
            apply(percent);
    });
    static_cast<QVBoxLayout*>(layout())->addWidget(paintedRow(caption, box, 72, 18));
}

void QuickMenu::addVoiceRow()
{
    auto* box = new StepBox(this);
    box->setObjectName(QStringLiteral("voice_on"));
    box->setFixedSize(200, 56);
    box->setProperty("padNoPress", true);
    box->addItem(QStringLiteral("Off"), 0);
    box->addItem(QStringLiteral("On"), 1);
    // Voice chat starts Off when there is no store or no stored value.
    const bool on = m_store && m_store->value(QStringLiteral("voice_on"), false).toBool();
    box->setCurrentIndex(on ? 1 : 0);
    const SettingsStore* store = m_store;
    auto apply = m_hooks.voiceChat;
    connect(box, &QComboBox::currentIndexChanged, this, [store, apply](int index) {
        if (store)
            store->setValue(QStringLiteral("voice_on"), index == 1);
        if (apply)
            apply(index == 1);
    });
    static_cast<QVBoxLayout*>(layout())->addWidget(paintedRow(QStringLiteral("Voice chat"), box, 72, 18));
}

void QuickMenu::onExitPressed()
{
    // The first press arms the button and relabels it, and the second press quits the application.
    // The armed state is a dynamic property and is never reset while the menu exists.
    if (m_exit->property("armed").toBool()) {
        QCoreApplication::quit();
        return;
    }
    m_exit->setProperty("armed", true);
    m_exit->setText(QStringLiteral("Press again to exit"));
}

} // namespace kq
