// SPDX-License-Identifier: MIT
#include "search_page.h"

#include "char_combo.h"
#include "console_widgets.h"
#include "look.h"
#include "pad_glyphs.h"
#include "play/search_rules.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace kq {

namespace {

QString rulesText(bool ranked)
{
    // The ranked rules have three lines and the casual rules two. The label shows the newlines as
    // separate lines.
    return ranked ? QStringLiteral("- 3 rounds\n- Leaving between matches loses the set\n"
                                   "- Leaving during a match results in double penalty")
                  : QStringLiteral("- 3 rounds\n- Unlimited rematches");
}

QString elapsedText(qint64 ms)
{
    // Turns milliseconds into minutes and zero-padded seconds: 75500 ms is 75 s, which gives
    // "1:15", and 5000 ms gives "0:05". Minutes do not wrap into hours, so 3725000 ms gives
    // "62:05".
    const qint64 seconds = ms / 1000;
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

/// Sets a combo's current entry to the one carrying value, without calling back.
void showValue(QComboBox* combo, const QVariant& value)
{
    // `findData` returns -1 when no entry carries the value, and then the combo is left as it is.
    // Signals are blocked so that nothing reacts to the refresh as if it were a user's choice.
    const int index = combo->findData(value);
    if (index >= 0 && index != combo->currentIndex()) {
        const QSignalBlocker quiet(combo);
        combo->setCurrentIndex(index);
    }
}

/// The widgets one refresh touches.
struct PageWidgets
{
    // Guarded pointers turn null when their widget is destroyed. The refresh lambda keeps this
    // struct alive, so it checks each pointer before use.
    QPointer<QLabel> status, hint, elapsed;
    QPointer<QPushButton> searchButton;
    QPointer<CharCombo> fighter;
    QPointer<QComboBox> costume, side, region, ping;
    QPointer<QPushButton> strict;
    QPointer<QComboBox> strictChoice; ///< the console row's Off / On chooser
};

} // namespace

QString fighterLabel(int index)
{
    // Takes a zero-based index and shows it one-based in two digits: 0 gives "Fighter 01" and 42
    // gives "Fighter 43".
    return QStringLiteral("Fighter %1").arg(index + 1, 2, 10, QLatin1Char('0'));
}

const QStringList& regionCodes()
{
    // Built once on first call. The region combo lists the codes in this order and stores each
    // code as its own item data.
    static const QStringList codes = {QStringLiteral("EU"),  QStringLiteral("USA"),  QStringLiteral("SA"),
                                      QStringLiteral("ME"),  QStringLiteral("SEA"),  QStringLiteral("ASIA"),
                                      QStringLiteral("OCE"), QStringLiteral("AF")};
    return codes;
}

// The states are checked in a fixed order: searching, then starting, then an offer, go or match
// set-up, and otherwise idle. The button reads "Find …" only in the idle branch and "Cancel
// search" in the other three.
SearchStatusText searchStatusText(const PlayState& s, bool ranked, qint64 searchElapsedMs)
{
    SearchStatusText t;
    t.button = ranked ? QStringLiteral("Find ranked match") : QStringLiteral("Find casual match");
    if (s.searching) {
        t.status = QStringLiteral("Searching for an opponent…");
        t.hint = QStringLiteral("As soon as someone else searches, the server pairs you; you see the ping and "
                                "accept the match.");
        t.button = QStringLiteral("Cancel search");
        // A negative elapsed time leaves the elapsed line empty.
        if (searchElapsedMs >= 0)
            t.elapsed = elapsedText(searchElapsedMs);
        // The outcome of the last offer stays readable above the running search.
        if (!s.searchNotice.isEmpty())
            t.status = s.searchNotice + QLatin1Char('\n') + t.status;
    } else if (s.searchStarting) {
        t.status = QStringLiteral("Starting the search…");
        t.button = QStringLiteral("Cancel search");
    } else if (s.offerPending || s.goReceived || queueMatchSettingUp(s)) {
        // In this branch `matchStatus` replaces the status text as it is, and no hint is given.
        t.status = s.matchStatus;
        t.button = QStringLiteral("Cancel search");
    } else {
        // After a set the page says how it ended and what it did to the rating.
        QStringList lines;
        if (!s.searchNotice.isEmpty())
            lines.append(s.searchNotice);
        if (!s.ratingLine.isEmpty() && !s.inMatch)
            lines.append(s.ratingLine);
        // When the state has no notice and no rating line (or is in a match), the status comes out
        // empty.
        t.status = lines.join(QLatin1Char('\n'));
    }
    return t;
}

OfferText offerText(const PlayState& s, qint64 elapsedMs, bool ownVoiceOn)
{
    OfferText t;
    // A match with no "ranked" entry reads as false and gets the casual title.
    const bool ranked = s.currentMatch.value(QLatin1String("ranked")).toBool();
    t.title = ranked ? QStringLiteral("RANKED MATCH FOUND") : QStringLiteral("MATCH FOUND");
    const QString name = opponentOf(s).value(QLatin1String("name")).toString();
    // With no opponent name the opponent line stays empty instead of reading "vs ".
    t.opponent = name.isEmpty() ? QString() : QStringLiteral("vs %1").arg(name);
    t.percent = offerPercent(s.offerWindowMs, elapsedMs);
    const int seconds = offerSecondsLeft(s.offerWindowMs, elapsedMs);
    t.countdown = QStringLiteral("%1 s to accept").arg(seconds);
    if (s.offerAccepted) {
        // `ping` and `classicLine` carry the same facts. The classic line uses wider spacing and,
        // before acceptance, also the seconds left.
        t.ping = QStringLiteral("Ping %1 ms · accepted, waiting for the opponent…").arg(s.offerPingMs);
        t.classicLine = QStringLiteral("Ping %1 ms  ·  accepted, waiting for the opponent…").arg(s.offerPingMs);
    } else {
        t.ping = QStringLiteral("Ping %1 ms").arg(s.offerPingMs);
        t.classicLine =
            QStringLiteral("Opponent found  ·  ping %1 ms  ·  accept within %2 s").arg(s.offerPingMs).arg(seconds);
    }
    if (!s.declinedMatchId.isEmpty() && !s.offerAccepted)
        t.classicLine = t.ping = QStringLiteral("Ping %1 ms · declined").arg(s.offerPingMs);
    t.warning = opponentWarningBanner(s.opponentWifi, s.opponentLinux);
    // The voice line is set only when the opponent has voice on. Its wording then depends on
    // whether the player's own voice is on.
    if (s.opponentVoice)
        t.voice = ownVoiceOn ? QStringLiteral("Your opponent has voice chat on - you will hear each other.")
                             : QStringLiteral("Your opponent has voice chat on. Turn on yours?");
    t.answerable = offerAnswerable(s);
    return t;
}

SearchPage buildSearchPage(const SearchPageSetup& setup)
{
    const bool ranked = setup.ranked;
    const bool console = consoleLook();
    auto w = std::make_shared<PageWidgets>();

    auto* card = new QFrame;
    card->setObjectName(QStringLiteral("card"));
    setWidgetId(card, ranked ? QStringLiteral("rankedPage") : QStringLiteral("casualPage"));
    auto* cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(0, 0, 0, 0);
    cardLayout->setSpacing(0);
    // In the classic style `main` is the card's own layout. In the console style it is a separate
    // column that is later placed beside the column of setting rows.
    QVBoxLayout* main = cardLayout;
    if (console) {
        main = new QVBoxLayout;
        main->setContentsMargins(0, 0, 0, 0);
        main->setSpacing(0);
    }

    // Header: title and subtitle, and in the classic style the choices beside them.
    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    titles->addSpacing(5);
    QLabel* title = makeLabel(ranked ? QStringLiteral("Ranked Match") : QStringLiteral("Casual Match"),
                              QStringLiteral("title"));
    QLabel* sub = makeLabel(ranked ? QStringLiteral("Play a first-to-2 set against a player of similar MMR")
                                   : QStringLiteral("Play unranked matches with a random player"),
                            QStringLiteral("sub"));
    if (console) {
        title->setStyleSheet(QStringLiteral("font-size: 52px; font-weight: 700;"));
        title->setMinimumHeight(66);
        sub->setStyleSheet(QStringLiteral("font-size: 20px;"));
        sub->setMinimumHeight(56);
    }
    // Beside the classic style's row of choices the subtitle wraps rather than being cut.
    sub->setWordWrap(true);
    titles->addWidget(title);
    // The classic style's row of choices leaves the title column too narrow for the subtitle,
    // which then runs under the whole row.
    if (console)
        titles->addWidget(sub);
    header->addLayout(titles);
    header->addStretch(1);

    // The choices.
    auto* fighter = new CharCombo;
    setWidgetId(fighter, QStringLiteral("charCombo"));
    // Fills indices 0 to 42 except 39 and 40, which gives 41 entries. The item data is the index
    // itself, so the labels skip "Fighter 40" and "Fighter 41".
    for (int i = 0; i < 43; ++i) {
        if (i != 39 && i != 40)
            fighter->addItem(fighterLabel(i), i);
    }
    fighter->setShowRank(ranked);
    // In the console style the setup row sizes the combo, so no minimum width is set.
    if (!console)
        fighter->setMinimumWidth(ranked ? 280 : 250);
    w->fighter = fighter;

    auto* costume = new QComboBox;
    setWidgetId(costume, QStringLiteral("lookCombo"));
    costume->setProperty("padPick", QStringLiteral("look"));
    for (int i = 0; i < 3; ++i)
        costume->addItem(QStringLiteral("Costume %1").arg(i + 1), i);
    costume->setMinimumWidth(220);
    w->costume = costume;

    QComboBox* side = nullptr;
    // Only casual play gets a side choice. In ranked play `side` stays null, so it gets no row, no
    // wiring and no refresh.
    if (!ranked) {
        side = new QComboBox;
        setWidgetId(side, QStringLiteral("sideCombo"));
        side->setProperty("padPick", QStringLiteral("side"));
        side->addItem(QStringLiteral("Random"), 0);
        side->addItem(QStringLiteral("Left (P1)"), 1);
        side->addItem(QStringLiteral("Right (P2)"), 2);
        side->setToolTip(QStringLiteral("Used when it does not collide with the opponent's choice."));
        w->side = side;
    }

    auto* region = new QComboBox;
    setWidgetId(region, QStringLiteral("regionCombo"));
    region->setProperty("padPick", QStringLiteral("region"));
    for (const QString& code : regionCodes())
        region->addItem(code, code);
    region->setToolTip(QStringLiteral(
        "Matchmaking pairs inside your region first and takes another region after ~15 s of waiting."));
    w->region = region;

    auto* ping = new QComboBox;
    setWidgetId(ping, QStringLiteral("pingCombo"));
    ping->setProperty("padPick", QStringLiteral("ping"));
    // Each entry's data is its limit in milliseconds. "Any" carries 0.
    for (const int ms : {60, 100, 150, 200})
        ping->addItem(QString::number(ms), ms);
    ping->addItem(QStringLiteral("Any"), 0);
    ping->setMinimumWidth(100);
    ping->setToolTip(QStringLiteral("Matchmaking skips opponents with a higher ping."));
    w->ping = ping;

    QWidget* strict = nullptr;
    const QString strictHelp = QStringLiteral(
        "Never against a player more than 150 MMR above or below you. Finding a match can take longer.");
    // Strict matchmaking exists only on the ranked page. The console gets an Off/On combo and the
    // classic style a checkable button. Only one of the two pointers in `PageWidgets` is ever set,
    // and both share the "strictToggle" id.
    if (ranked) {
        if (console) {
            // A console setting row holds a chooser, like the rows above it.
            auto* choice = new QComboBox;
            choice->addItem(QStringLiteral("Off"), false);
            choice->addItem(QStringLiteral("On"), true);
            w->strictChoice = choice;
            strict = choice;
        } else {
            auto* toggle = new QPushButton;
            toggle->setObjectName(QStringLiteral("ghost"));
            toggle->setCheckable(true);
            w->strict = toggle;
            strict = toggle;
        }
        setWidgetId(strict, QStringLiteral("strictToggle"));
        strict->setProperty("padPick", QStringLiteral("strict"));
        strict->setCursor(Qt::PointingHandCursor);
        strict->setToolTip(strictHelp);
    }

    struct Row
    {
        const char* button;
        const char* colour;
        QString caption;
        QWidget* control;
    };
    // Each row holds a pad button name, its colour, a caption and the control, and the list order
    // is the display order. "RS" appears twice, but side exists only on casual pages and strict
    // only on ranked ones, so one page never has both.
    QList<Row> rows{{"Y", "#FFD23F", QStringLiteral("Character"), fighter},
                    {"X", "#59A6FF", QStringLiteral("Custom"), costume}};
    if (side)
        rows.append({"RS", "#FFC832", QStringLiteral("Preferred side"), side});
    rows.append({"RT", "#FFC832", QStringLiteral("Region"), region});
    rows.append({"LT", "#FFC832", QStringLiteral("Max ping (ms)"), ping});
    if (strict)
        rows.append({"RS", "#FFC832", QStringLiteral("Strict MM"), strict});

    auto* rightColumn = new QVBoxLayout;
    rightColumn->setContentsMargins(0, 0, 0, 0);
    for (const Row& row : rows) {
        // Console rows become setup rows in the right-hand column. Classic rows become
        // caption-over-control columns placed in the header, right of the title.
        if (console) {
            rightColumn->addWidget(setupRow(QLatin1String(row.button), QLatin1String(row.colour),
                                            row.caption.toUpper(), row.control));
            continue;
        }
        auto* column = new QVBoxLayout;
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(4);
        column->addWidget(makeLabel(row.caption.toUpper(), QStringLiteral("ddLabel")));
        if (row.control == strict)
            column->addSpacing(9);
        row.control->setCursor(Qt::PointingHandCursor);
        column->addWidget(row.control);
        // Only the strict column is wrapped in a holder widget. A layout cannot carry a tool tip,
        // and this way the help shows over the caption too.
        if (row.control == strict) {
            auto* holder = new QWidget;
            holder->setToolTip(strictHelp);
            holder->setLayout(column);
            header->addWidget(holder, 0, Qt::AlignTop);
        } else {
            header->addLayout(column);
            header->setAlignment(column, Qt::AlignTop);
        }
    }
    main->addLayout(header);
    // Here the subtitle spans the card's full width below the header row.
    if (!console)
        main->addWidget(sub);

    main->addSpacing(console ? 18 : 32);
    main->addWidget(makeLabel(rulesText(ranked), QStringLiteral("body")));
    main->addSpacing(console ? 16 : 28);

    // These three lines start hidden and get their text only from `refresh`.
    QLabel* status = makeLabel(QString(), QStringLiteral("status"));
    setWidgetId(status, QStringLiteral("searchStatus"));
    status->setWordWrap(true);
    status->hide();
    QLabel* hint = makeLabel(QString(), QStringLiteral("muted"));
    setWidgetId(hint, QStringLiteral("searchHint"));
    hint->setWordWrap(true);
    hint->hide();
    QLabel* elapsed = makeLabel(QString(), QStringLiteral("muted"));
    setWidgetId(elapsed, QStringLiteral("searchElapsed"));
    elapsed->hide();
    main->addWidget(status);
    main->addWidget(hint);
    main->addWidget(elapsed);
    w->status = status;
    w->hint = hint;
    w->elapsed = elapsed;

    main->addSpacing(12);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    // The first text matches what `searchStatusText` gives when idle, so the first refresh does
    // not change it.
    QPushButton* search = makeButton(ranked ? QStringLiteral("Find ranked match") : QStringLiteral("Find casual match"),
                                     QStringLiteral("cta"),
                                     ranked ? QStringLiteral("swords") : QStringLiteral("account_circle"));
    setWidgetId(search, QStringLiteral("searchButton"));
    if (console) {
        search->setMinimumSize(380, 76);
        search->setStyleSheet(QStringLiteral("font-size: 26px; font-weight: 700;"));
        search->setIcon(padGlyphIcon(QLatin1Char('A')));
        search->setIconSize(QSize(44, 44));
    }
    buttons->addWidget(search);
    w->searchButton = search;
    if (setup.practiceButton) {
        QPushButton* practice =
            makeButton(QStringLiteral("Practice && search"), QStringLiteral("ghost"), QStringLiteral("target"));
        setWidgetId(practice, QStringLiteral("practiceSearchButton"));
        // Without a `practiceAndSearch` callback the button is shown but does nothing when
        // clicked.
        if (setup.practiceAndSearch)
            QObject::connect(practice, &QPushButton::clicked, practice, [f = setup.practiceAndSearch] { f(); });
        buttons->addWidget(practice);
    }
    buttons->addStretch(1);
    main->addLayout(buttons);
    main->addStretch(1);

    if (console) {
        rightColumn->addStretch(1);
        auto* right = new QWidget;
        // The settings column has a fixed width of 430, and its stretch holds the rows at the top.
        // `main` takes the rest of the width.
        right->setFixedWidth(430);
        right->setLayout(rightColumn);
        auto* row = new QHBoxLayout;
        row->setSpacing(32);
        row->addLayout(main, 1);
        row->addWidget(right);
        cardLayout->addLayout(row);
    } else {
        // In the classic style the right column was never attached to a widget or layout, so it is
        // deleted here.
        delete rightColumn;
    }

    // Wiring: every choice goes to the launcher, which stores it and tells the server.
    const auto choose = setup.choose;
    auto chosen = [choose](SearchChoice choice, QComboBox* combo) {
        // `activated` fires only on a user's pick, not when `showValue` sets the index. A refresh
        // therefore never sends a value back to the launcher. With no `choose` callback, picks
        // change only the combo.
        QObject::connect(combo, &QComboBox::activated, combo, [choose, choice, combo](int) {
            if (choose)
                choose(choice, combo->currentData());
        });
    };
    chosen(SearchChoice::Character, fighter);
    chosen(SearchChoice::Costume, costume);
    if (side)
        chosen(SearchChoice::Side, side);
    chosen(SearchChoice::Region, region);
    chosen(SearchChoice::MaxPing, ping);
    if (QPushButton* toggle = w->strict.data()) {
        // `toggled` also fires on a programmatic `setChecked`, which is why the refresh blocks the
        // button's signals before setting it.
        QObject::connect(toggle, &QPushButton::toggled, toggle, [choose, toggle](bool on) {
            toggle->setText(on ? QStringLiteral("On") : QStringLiteral("Off"));
            if (choose)
                choose(SearchChoice::Strict, on);
        });
    }
    // The console chooser stores true or false as its data, so `choose` receives the same boolean
    // value as the toggle path sends.
    if (QComboBox* choice = w->strictChoice.data())
        chosen(SearchChoice::Strict, choice);
    if (setup.search)
        QObject::connect(search, &QPushButton::clicked, search, [f = setup.search] { f(); });

    SearchPage page;
    page.page = card;
    // The lambda shares ownership of the widget pointers with every copy of `refresh`. It does
    // nothing when there is no facts source or the status label is already gone.
    page.refresh = [w, ranked, facts = setup.facts] {
        if (!facts || !w->status)
            return;
        const SearchPageFacts f = facts();
        const PlayState& s = f.state;

        // The choices follow the values the launcher keeps.
        if (w->fighter) {
            showValue(w->fighter, f.values.fighter);
            if (ranked) {
                // The MMR and rank badge are updated only on the ranked page, where the combo
                // shows a rank.
                w->fighter->setMmr(f.mmr);
                w->fighter->setRankBadge(rankPixmap(f.rank, 28));
            }
        }
        if (w->costume)
            showValue(w->costume, f.values.costume);
        if (w->side)
            showValue(w->side, f.values.side);
        if (w->region)
            showValue(w->region, f.values.region);
        if (w->ping)
            showValue(w->ping, f.values.maxPing);
        if (QPushButton* toggle = w->strict.data()) {
            if (toggle->isChecked() != f.values.strict) {
                const QSignalBlocker quiet(toggle);
                toggle->setChecked(f.values.strict);
            }
            // The text is set on every refresh because the button is created with no text. The
            // first refresh gives it "On" or "Off".
            toggle->setText(toggle->isChecked() ? QStringLiteral("On") : QStringLiteral("Off"));
        }
        if (w->strictChoice)
            showValue(w->strictChoice, f.values.strict);

        const SearchStatusText line = searchStatusText(s, ranked, f.searchElapsedMs);
        showText(w->status, line.status);
        showText(w->hint, line.hint);
        showText(w->elapsed, line.elapsed);
        if (QPushButton* button = w->searchButton.data()) {
            // The text is set only when it differs from the current text.
            if (button->text() != line.button)
                button->setText(line.button);
            // While a search runs, the button stays enabled so it can cancel. It is disabled when
            // logged out, while an offer is pending and during a match.
            button->setEnabled(f.loggedIn && !s.offerPending && !s.inMatch);
        }
    };
    return page;
}

} // namespace kq
