// SPDX-License-Identifier: MIT
#include "match_card.h"

#include "console_widgets.h"
#include "look.h"
#include "pad_glyphs.h"
#include "play/lobby_rules.h"
#include "play/search_rules.h"
#include "vs_panel.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>
#include <memory>

namespace kq {

namespace {

// These are the widgets the refresh lambda reads and changes. A shared_ptr lets the builder and
// refresh share them. QPointer turns null when a widget is deleted. Widgets for one look stay null
// in the other: rankRow exists only in the classic look, and the status, result and column widgets
// exist only in the console look.
struct CardWidgets
{
    QPointer<VsPanel> vs;
    QPointer<QLabel> title, players, codeCaption, code, peerWarning, status, rating, countdown, ping, line, warning,
        voice;
    QPointer<QWidget> rankRow;
    QPointer<QLabel> rankEmblem, rankText;
    QPointer<QLabel> stageLabel;
    QPointer<QComboBox> stage;
    QPointer<QFrame> offer;
    QPointer<QProgressBar> bar;
    QPointer<QPushButton> accept, decline, voiceButton, leave, next, block, ready, nextRandom, invite, watchReplay;
    // The console match card.
    QPointer<QWidget> statusBlock, resultBlock, scoreBox, actionColumn;
    QPointer<QLabel> statusTitle, statusText, statusNote, resultTitle, resultScore, resultFighters, resultOpponent,
        resultNotes, scoreEmblem, scoreCaption, scoreValue, scoreDelta;
    QPointer<QHBoxLayout> buttonRow;
    QPointer<QVBoxLayout> columnLayout;
    // This is the mode refresh applied last. It is compared with the new mode so the buttons move
    // only when Result is entered or left.
    CardMode mode = CardMode::Lobby;
    // This records where the session buttons sit now. setActionColumn returns early when it
    // already matches the request, so repeated calls do nothing.
    bool inColumn = false;
};

/// The buttons the result mode moves into the action column, in the column's order.
QList<QPushButton*> columnButtons(const CardWidgets& w)
{
    QList<QPushButton*> out;
    // Null pointers are skipped, so the list holds only buttons that exist.
    for (QPushButton* b : {w.next.data(), w.ready.data(), w.nextRandom.data(), w.watchReplay.data(), w.leave.data(),
                           w.block.data(), w.invite.data()}) {
        if (b)
            out << b;
    }
    return out;
}

/// The order of the same buttons in the row.
QList<QPushButton*> rowButtons(const CardWidgets& w)
{
    QList<QPushButton*> out;
    // This must stay the order the buttons were added to the row in buildMatchCardPage, because
    // setActionColumn reinserts them in this order.
    for (QPushButton* b : {w.leave.data(), w.block.data(), w.invite.data(), w.ready.data(), w.next.data(),
                           w.nextRandom.data(), w.watchReplay.data()}) {
        if (b)
            out << b;
    }
    return out;
}

void setActionColumn(CardWidgets& w, bool on)
{
    QHBoxLayout* row = w.buttonRow.data();
    QVBoxLayout* column = w.columnLayout.data();
    // The classic look never sets columnLayout, so this returns at once there.
    if (!row || !column || w.inColumn == on)
        return;
    w.inColumn = on;
    if (on) {
        for (QPushButton* b : columnButtons(w)) {
            // Visibility is read before the move and written back after it, so moving between
            // layouts never changes which buttons refresh has shown.
            const bool hidden = b->isHidden();
            row->removeWidget(b);
            b->setProperty("compact", false);
            // A column button is 100 pixels high. This starting height is replaced by the shared
            // height refresh computes in Result mode.
            b->setFixedHeight(100);
            b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
            column->addWidget(b);
            b->setHidden(hidden);
        }
        // The trailing stretch pushes the buttons to the top of the column. It is taken out again
        // when the buttons return to the row.
        column->addStretch(1);
    } else {
        // The column's stretch goes first, then the buttons return after the row's leading stretch.
        const int count = column->count();
        // Only a spacer in the last slot is removed. takeAt hands the item over, so it is deleted
        // here.
        if (QLayoutItem* last = count > 0 ? column->itemAt(count - 1) : nullptr; last && last->spacerItem())
            delete column->takeAt(count - 1);
        // Index 0 is the row's leading stretch, so the buttons fill slots 1 onwards in row order
        // and stay in front of the trailing stretch: leave at 1, block at 2, and so on.
        int at = 1;
        for (QPushButton* b : rowButtons(w)) {
            const bool hidden = b->isHidden();
            column->removeWidget(b);
            b->setProperty("compact", true);
            // A row button is 64 pixels high, the compact height the button factory gives console
            // actions.
            b->setFixedHeight(64);
            b->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
            row->insertWidget(at++, b);
            b->setHidden(hidden);
        }
    }
}

// The "sub" property is written, and a repaint requested, only when the text changes, so an
// unchanged refresh costs nothing.
void setSub(QPushButton* button, const QString& sub)
{
    if (button && button->property("sub").toString() != sub) {
        button->setProperty("sub", sub);
        button->update();
    }
}

// Plain text keeps names and server strings from being read as markup. The transparent background
// is put in front of every style passed in.
QLabel* cardLabel(const QString& style, bool wrap = true)
{
    auto* label = new QLabel;
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(wrap);
    label->setStyleSheet(QStringLiteral("background: transparent; ") + style);
    return label;
}

/// The two player objects of the lobby or match, left first.
std::pair<QJsonObject, QJsonObject> shownPlayers(const PlayState& s)
{
    // During a match session the sides follow the match's fixed p1 and p2 order.
    if (inMatchSession(s)) {
        QJsonObject p1 = s.currentMatch.value(QLatin1String("p1")).toObject();
        QJsonObject p2 = s.currentMatch.value(QLatin1String("p2")).toObject();
        return {p1, p2};
    }
    const QJsonObject host = s.currentLobby.value(QLatin1String("host")).toObject();
    const QJsonObject guest = s.currentLobby.value(QLatin1String("guest")).toObject();
    // In a lobby the host is on the left unless "first" names the guest. For example, first "Bo"
    // with guest "Bo" gives {guest, host}. An empty "first" keeps the host on the left.
    const QString first = s.currentLobby.value(QLatin1String("first")).toString();
    if (!first.isEmpty() && first == guest.value(QLatin1String("name")).toString())
        return {guest, host};
    return {host, guest};
}

QString fighterOf(const QJsonObject& player, const std::function<QString(int)>& names)
{
    // A missing or negative "char" shows "?". Otherwise the setup's name function is used when
    // given, and fighterLabel when not.
    const int index = player.value(QLatin1String("char")).toInt(-1);
    if (index < 0)
        return QStringLiteral("?");
    return names ? names(index) : fighterLabel(index);
}

/// Shows or hides a widget of the card whether or not the page itself is on screen.
void show(QWidget* widget, bool on)
{
    // isHidden is compared instead of isVisible because isVisible is false whenever the page
    // itself is off screen. setVisible runs only when the widget's own flag has to change.
    if (widget && widget->isHidden() == on)
        widget->setVisible(on);
}

// The label starts hidden with empty text. The widget id is set so it can be found by that id.
QLabel* idLabel(const QString& objectName, const char* id, bool wrap = false)
{
    QLabel* label = makeLabel(QString(), objectName);
    setWidgetId(label, QString::fromLatin1(id));
    label->setWordWrap(wrap);
    label->hide();
    return label;
}

} // namespace

// The opponent comes from opponentOf first. Without one, it is whichever lobby player is not
// playerName. For example, player "Ann" with host "Ann" and guest "Bo" gives "Ann  vs  Bo". With
// no name found, the line is empty.
QString matchPlayersLine(const PlayState& s, const QString& playerName)
{
    QString opponent = opponentOf(s).value(QLatin1String("name")).toString();
    if (opponent.isEmpty()) {
        // Before "start" the queue lobby names both players.
        const QJsonObject host = s.currentLobby.value(QLatin1String("host")).toObject();
        const QJsonObject guest = s.currentLobby.value(QLatin1String("guest")).toObject();
        opponent = host.value(QLatin1String("name")).toString() == playerName
                       ? guest.value(QLatin1String("name")).toString()
                       : host.value(QLatin1String("name")).toString();
    }
    if (opponent.isEmpty())
        return {};
    return QStringLiteral("%1  vs  %2").arg(playerName, opponent);
}

// The checks run in priority order: an explicit match title, an opponent who left during the
// match, a seen result, then a generic match heading. A lastWinner of 0 is a draw, one equal to
// myRole is a win, and any other non-negative value is a loss. A negative lastWinner skips the
// result.
QString matchCardTitle(const PlayState& s, bool ranked)
{
    if (!s.matchTitle.isEmpty())
        return s.matchTitle.toUpper();
    if (s.opponentLeftLobby && s.inMatch)
        return QStringLiteral("THE OPPONENT LEFT");
    if (s.resultSeen && s.lastWinner >= 0) {
        if (s.lastWinner == 0)
            return QStringLiteral("DRAW");
        return s.lastWinner == s.myRole ? QStringLiteral("WIN") : QStringLiteral("LOSS");
    }
    if (s.inLobby || inMatchSession(s))
        return ranked ? QStringLiteral("RANKED MATCH") : QStringLiteral("MATCH");
    return {};
}

QString joinedRatingLine(const PlayState& s)
{
    QStringList parts;
    if (!s.ratingLine.isEmpty())
        parts.append(s.ratingLine);
    // Lag notes are joined only when there is no rating value (lastElo negative), matching the
    // console result notes, which add lag notes only without the score box.
    if (s.lastElo < 0 && !s.lagNotes.isEmpty())
        parts.append(s.lagNotes);
    return parts.join(QStringLiteral("   ·   "));
}

QString nextGameCaption(const PlayState& s)
{
    // Once the set is over, the caption depends only on noRematch. Otherwise a lobby duel says
    // "Next game" and anything else says "Rematch", with a tick once a rematch is pending or the
    // next game is starting.
    if (s.setOver)
        return s.noRematch ? QStringLiteral("End match") : QStringLiteral("Back to ranked");
    const bool lobby = s.inLobby && !s.lobbyQueue;
    if (s.rematchPending || s.nextGameStarting)
        return lobby ? QStringLiteral("Next game ✓") : QStringLiteral("Rematch ✓");
    return lobby ? QStringLiteral("Next game") : QStringLiteral("Rematch");
}


StatusModeText statusModeText(const PlayState& s, const QString& pageTitle)
{
    StatusModeText out;
    // Without a match title the block shows progress under the page title. With one it shows an
    // error, and the text falls back to the title when matchStatus is empty.
    if (s.matchTitle.isEmpty()) {
        out.title = pageTitle.toUpper();
        if (s.nextGameStarting)
            out.text = QStringLiteral("The rematch is starting…");
        else if (s.inMatch)
            out.text = QStringLiteral("The match is on");
        else
            out.text = QStringLiteral("Connecting to %1")
                           .arg(s.casualQueueLobby ? QStringLiteral("your opponent")
                                                   : opponentOf(s).value(QLatin1String("name")).toString());
        // The note is added only while connecting. Otherwise it stays empty.
        if (s.connecting)
            out.note = QStringLiteral("Direct connection first, the relay if it does not get through.");
    } else {
        out.title = s.matchTitle.toUpper();
        out.error = true;
        out.text = s.matchStatus.isEmpty() ? s.matchTitle : s.matchStatus;
    }
    return out;
}

std::pair<QString, QString> resultModeTitle(const PlayState& s)
{
    const QString red = QStringLiteral("#FF6B5E");
    // The checks run in the same priority as matchCardTitle, but without that function's inMatch
    // and lastWinner guards, because Result mode is reached only after a result.
    if (!s.matchTitle.isEmpty())
        return {s.matchTitle.toUpper(), red};
    if (s.opponentLeftLobby)
        return {QStringLiteral("THE OPPONENT LEFT"), red};
    if (s.lastWinner == 0)
        return {QStringLiteral("DRAW"), QStringLiteral("#FFC832")};
    if (s.lastWinner == s.myRole)
        return {QStringLiteral("WIN"), QStringLiteral("#3FB950")};
    return {QStringLiteral("LOSS"), red};
}

QString lobbyRoomTitle(const PlayState& s)
{
    // A lobby duel, meaning a lobby that is not a queue lobby, gets the lobby card title. Every
    // other case is titled by the ranked flag, taken from either the lobby or the match.
    if (s.inLobby && !s.lobbyQueue)
        return lobbyCardTitle(s.currentLobby, s.tourneyDuelNamed);
    const bool ranked = s.currentLobby.value(QLatin1String("ranked")).toBool() ||
                        s.currentMatch.value(QLatin1String("ranked")).toBool();
    return ranked ? QStringLiteral("Ranked match") : QStringLiteral("Match");
}

SearchPage buildMatchCardPage(const MatchCardSetup& setup)
{
    // The look is read once here. Widgets are built for it, and the refresh lambda captures it, so
    // changing the look needs a rebuilt page.
    const bool console = consoleLook();
    // Shared ownership is needed because the refresh lambda outlives this function and reaches
    // every widget through w.
    auto w = std::make_shared<CardWidgets>();

    auto* card = new QFrame;
    card->setObjectName(QStringLiteral("card"));
    setWidgetId(card, QStringLiteral("matchCard"));
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(28, 24, 28, 26);
    layout->setSpacing(12);

    w->title = idLabel(QStringLiteral("title"), "matchTitle");
    w->title->setTextFormat(Qt::PlainText);
    w->title->setAlignment(Qt::AlignCenter);
    if (console)
        w->title->setStyleSheet(QStringLiteral("font-size: 26px; font-weight: 700; color: #EFBC23;"));
    layout->addWidget(w->title);

    if (console) {
        // The status block: the connection, the running game, a match that did not start.
        auto* statusBlock = new QWidget;
        auto* statusLayout = new QVBoxLayout(statusBlock);
        statusLayout->setContentsMargins(0, 40, 0, 40);
        statusLayout->setSpacing(14);
        w->statusTitle = cardLabel(QStringLiteral("font-size: 26px; font-weight: 700;"));
        setWidgetId(w->statusTitle, QStringLiteral("statusTitle"));
        w->statusText = cardLabel(QStringLiteral("font-size: 48px; font-weight: 700;"));
        setWidgetId(w->statusText, QStringLiteral("statusText"));
        w->statusNote = cardLabel(QStringLiteral("font-size: 22px; color: #D0D0D0;"));
        setWidgetId(w->statusNote, QStringLiteral("statusNote"));
        statusLayout->addStretch(1);
        statusLayout->addWidget(w->statusTitle);
        statusLayout->addWidget(w->statusText);
        statusLayout->addWidget(w->statusNote);
        statusLayout->addStretch(1);
        statusBlock->hide();
        layout->addWidget(statusBlock, 1);
        w->statusBlock = statusBlock;

        // The result block with the score box.
        auto* resultBlock = new QWidget;
        auto* resultLayout = new QVBoxLayout(resultBlock);
        resultLayout->setContentsMargins(0, 0, 0, 0);
        resultLayout->setSpacing(6);
        w->resultTitle = cardLabel(QStringLiteral("font-size: 24px; font-weight: 700;"));
        setWidgetId(w->resultTitle, QStringLiteral("resultTitle"));
        w->resultScore = cardLabel(QStringLiteral("font-size: 92px; font-weight: 700;"));
        setWidgetId(w->resultScore, QStringLiteral("resultScore"));
        w->resultFighters = cardLabel(QStringLiteral("font-size: 25px; font-weight: 600;"));
        w->resultOpponent = cardLabel(QStringLiteral("font-size: 21px; color: #D0D0D0;"));
        setWidgetId(w->resultOpponent, QStringLiteral("resultOpponent"));
        resultLayout->addWidget(w->resultTitle);
        resultLayout->addWidget(w->resultScore);
        resultLayout->addWidget(w->resultFighters);
        resultLayout->addWidget(w->resultOpponent);
        resultLayout->addSpacing(18);
        auto* scoreBox = new PaintedBox;
        auto* scoreLayout = new QHBoxLayout(scoreBox);
        scoreLayout->setContentsMargins(26, 18, 26, 18);
        scoreLayout->setSpacing(22);
        w->scoreEmblem = new QLabel;
        scoreLayout->addWidget(w->scoreEmblem);
        auto* scoreColumn = new QVBoxLayout;
        scoreColumn->setSpacing(0);
        // Score labels do not wrap, so the number and its delta stay on one line beside the
        // emblem.
        w->scoreCaption = cardLabel(QStringLiteral("font-size: 18px; font-weight: 700; color: #ACACAC;"), false);
        w->scoreCaption->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        scoreColumn->addWidget(w->scoreCaption);
        auto* valueRow = new QHBoxLayout;
        valueRow->setSpacing(16);
        w->scoreValue = cardLabel(QStringLiteral("font-size: 52px; font-weight: 700; color: #EFBC23;"), false);
        setWidgetId(w->scoreValue, QStringLiteral("scoreValue"));
        w->scoreDelta = cardLabel(QStringLiteral("font-size: 28px; font-weight: 700;"), false);
        setWidgetId(w->scoreDelta, QStringLiteral("scoreDelta"));
        w->scoreDelta->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
        valueRow->addWidget(w->scoreValue);
        valueRow->addWidget(w->scoreDelta, 0, Qt::AlignBottom);
        scoreColumn->addLayout(valueRow);
        scoreLayout->addLayout(scoreColumn);
        scoreLayout->addStretch(1);
        resultLayout->addWidget(scoreBox, 0, Qt::AlignHCenter);
        w->scoreBox = scoreBox;
        resultLayout->addSpacing(8);
        w->resultNotes = cardLabel(QStringLiteral("font-size: 19px; color: #D0D0D0;"));
        setWidgetId(w->resultNotes, QStringLiteral("resultNotes"));
        resultLayout->addWidget(w->resultNotes);
        resultLayout->addStretch(1);
        resultBlock->hide();
        layout->addWidget(resultBlock, 1);
        w->resultBlock = resultBlock;
    }

    auto* vs = new VsPanel;
    setWidgetId(vs, QStringLiteral("vsPanel"));
    // The panel grows with the window; on a 768-line screen it gives way so that the buttons stay
    // in view.
    vs->setMinimumHeight(console ? 160 : 180);
    if (setup.fighterName)
        vs->setFighterNames(setup.fighterName);
    layout->addWidget(vs, 1);
    w->vs = vs;
    w->players = idLabel(QStringLiteral("sub"), "matchPlayers");
    w->players->setTextFormat(Qt::PlainText);
    w->players->setAlignment(Qt::AlignCenter);
    layout->addWidget(w->players);

    // The lobby code, selectable so that it can be copied and sent to a friend.
    auto* codeRow = new QHBoxLayout;
    codeRow->addStretch(1);
    w->codeCaption = makeLabel(QStringLiteral("Lobby code"), QStringLiteral("muted"));
    w->codeCaption->hide();
    codeRow->addWidget(w->codeCaption);
    codeRow->addSpacing(10);
    w->code = idLabel(QStringLiteral("code"), "lobbyCode");
    w->code->setTextFormat(Qt::PlainText);
    w->code->setTextInteractionFlags(Qt::TextSelectableByMouse);
    codeRow->addWidget(w->code);
    codeRow->addStretch(1);
    layout->addLayout(codeRow);

    w->peerWarning = idLabel(QStringLiteral("peerWarn"), "peerWarning", true);
    w->peerWarning->setAlignment(Qt::AlignCenter);
    layout->addWidget(w->peerWarning);
    w->status = idLabel(QStringLiteral("muted"), "matchStatus", true);
    w->status->setTextFormat(Qt::PlainText);
    w->status->setAlignment(Qt::AlignCenter);
    layout->addWidget(w->status);
    w->rating = idLabel(QStringLiteral("body"), "matchRating", true);
    w->rating->setTextFormat(Qt::PlainText);
    w->rating->setAlignment(Qt::AlignCenter);
    layout->addWidget(w->rating);

    if (!console) {
        auto* rankRow = new QWidget;
        auto* rankLayout = new QHBoxLayout(rankRow);
        rankLayout->setContentsMargins(0, 4, 0, 4);
        rankLayout->setSpacing(14);
        rankLayout->addStretch(1);
        w->rankEmblem = new QLabel;
        w->rankText = new QLabel;
        w->rankText->setTextFormat(Qt::RichText);
        rankLayout->addWidget(w->rankEmblem);
        rankLayout->addWidget(w->rankText);
        rankLayout->addStretch(1);
        rankRow->hide();
        layout->addWidget(rankRow);
        w->rankRow = rankRow;
    }

    // The host's stage for the next game.
    auto* choiceRow = new QHBoxLayout;
    choiceRow->addStretch(1);
    w->stageLabel = makeLabel(console ? QStringLiteral("%1  %2").arg(padGlyphName(QLatin1Char('R')), QStringLiteral("Stage"))
                                      : QStringLiteral("Stage"),
                              QStringLiteral("gold"));
    w->stageLabel->hide();
    choiceRow->addWidget(w->stageLabel);
    choiceRow->addSpacing(10);
    auto* stage = new QComboBox;
    setWidgetId(stage, QStringLiteral("lobbyStage"));
    stage->setMinimumWidth(220);
    // "Random" carries -1 and the stages carry 0 to 17, labelled 1 to 18. Refresh finds the item
    // by the lobby's "stage" value, which defaults to -1 and so to Random.
    stage->addItem(QStringLiteral("Random"), -1);
    for (int i = 0; i < 18; ++i)
        stage->addItem(QStringLiteral("Stage %1").arg(i + 1), i);
    stage->hide();
    choiceRow->addWidget(stage);
    choiceRow->addStretch(1);
    layout->addLayout(choiceRow);
    w->stage = stage;
    if (setup.chooseStage)
        QObject::connect(stage, &QComboBox::activated, stage, [stage, choose = setup.chooseStage](int index) {
            choose(stage->itemData(index).toInt());
        });
    auto* offer = new QFrame;
    offer->setObjectName(QStringLiteral("offerBox"));
    setWidgetId(offer, QStringLiteral("offerBox"));
    auto* offerLayout = new QVBoxLayout(offer);
    offerLayout->setContentsMargins(0, 4, 0, 4);
    offerLayout->setSpacing(6);
    auto* bar = new QProgressBar;
    setWidgetId(bar, QStringLiteral("offerBar"));
    bar->setRange(0, 100);
    bar->setTextVisible(false);
    // The bar is a countdown only, so it has no text. Refresh sets its value from the offer
    // percent, 0 to 100.
    bar->setFixedHeight(console ? 12 : 8);
    bar->setMaximumWidth(640);
    bar->setMinimumWidth(console ? 520 : 360);
    w->bar = bar;
    w->countdown = idLabel(QStringLiteral("muted"), "offerTime");
    w->ping = idLabel(QStringLiteral("body"), "offerPing");
    w->line = idLabel(QStringLiteral("body"), "offerLine", true);
    w->warning = idLabel(QStringLiteral("err"), "offerWarning", true);
    w->voice = idLabel(QStringLiteral("muted"), "offerVoice", true);
    offerLayout->addWidget(bar);
    offerLayout->addWidget(w->countdown);
    offerLayout->addWidget(w->ping);
    offerLayout->addWidget(w->line);
    offerLayout->addWidget(w->warning);
    offerLayout->addWidget(w->voice);

    auto* answers = new QHBoxLayout;
    answers->setSpacing(12);
    QPushButton* accept = makeButton(QStringLiteral("Accept"), QStringLiteral("cta"), QString());
    setWidgetId(accept, QStringLiteral("offerAccept"));
    QPushButton* decline = makeButton(QStringLiteral("Decline"), QStringLiteral("ghost"), QString());
    setWidgetId(decline, QStringLiteral("offerDecline"));
    QPushButton* voice = makeButton(QStringLiteral("Turn on voice chat"), QStringLiteral("ghost"), QString());
    setWidgetId(voice, QStringLiteral("offerVoiceOn"));
    if (console) {
        accept->setIcon(padGlyphIcon(QLatin1Char('A')));
        decline->setIcon(padGlyphIcon(QLatin1Char('B')));
        accept->setIconSize(QSize(36, 36));
        decline->setIconSize(QSize(36, 36));
        accept->setMinimumSize(260, 64);
        decline->setMinimumSize(220, 64);
    }
    answers->addWidget(accept);
    answers->addWidget(decline);
    answers->addWidget(voice);
    answers->addStretch(1);
    offerLayout->addLayout(answers);
    offer->hide();
    offerLayout->setAlignment(bar, Qt::AlignHCenter);
    layout->addWidget(offer);
    w->offer = offer;
    w->accept = accept;
    w->decline = decline;
    w->voiceButton = voice;

    // The session buttons.
    auto* bottom = new QHBoxLayout;
    w->buttonRow = bottom;
    // Console buttons are compact ConsoleAction items with a pad glyph and a 64-pixel height.
    // Classic buttons get the cta or ghost style depending on primary. Invite has no glyph.
    auto button = [console](const QString& text, QChar glyph, bool primary, const char* id) -> QPushButton* {
        QPushButton* b = nullptr;
        if (console) {
            ConsoleAction* action = makeAction(glyph, text, primary);
            action->setProperty("compact", true);
            action->setFixedHeight(64);
            b = action;
        } else {
            b = makeButton(text, primary ? QStringLiteral("cta") : QStringLiteral("ghost"), QString());
        }
        setWidgetId(b, QString::fromLatin1(id));
        return b;
    };
    w->leave = button(QStringLiteral("Leave"), QLatin1Char('B'), false, "matchLeave");
    w->block = button(QStringLiteral("Block player"), QLatin1Char('S'), false, "matchBlock");
    w->block->setToolTip(QStringLiteral("You will not be matched with this player again (ranked and player match). "
                                        "Profile -> BLOCKED to unblock."));
    w->invite = button(QStringLiteral("Invite friend"), QChar(), false, "matchInvite");
    w->ready = button(QStringLiteral("Ready"), QLatin1Char('A'), true, "lobbyReady");
    w->ready->setMinimumWidth(console ? 260 : 240);
    w->next = button(QStringLiteral("Rematch"), QLatin1Char('A'), true, "matchNext");
    w->nextRandom = button(QStringLiteral("Next game – random stage"), QLatin1Char('Y'), false, "matchNextRandom");
    w->watchReplay = button(QStringLiteral("Watch the replay"), QLatin1Char('X'), false, "matchWatchReplay");
    bottom->addStretch(1);
    // All session buttons start hidden in row order between two stretches. refresh decides which
    // to show.
    for (QPushButton* b : rowButtons(*w)) {
        b->hide();
        bottom->addWidget(b);
    }
    bottom->addStretch(1);
    layout->addLayout(bottom);

    // A missing action leaves the button unconnected, so clicking it does nothing.
    auto wire = [](QPushButton* b, const std::function<void()>& action) {
        if (action)
            QObject::connect(b, &QPushButton::clicked, b, [action] { action(); });
    };
    wire(accept, setup.accept);
    wire(decline, setup.decline);
    wire(voice, setup.voiceOn);
    wire(w->leave, setup.leave);
    wire(w->next, setup.next);
    wire(w->block, setup.block);
    wire(w->ready, setup.ready);
    wire(w->nextRandom, setup.nextRandomStage);
    wire(w->watchReplay, setup.watchReplay);

    // On a small screen the card scrolls instead of laying its rows over each other.
    auto* cardScroll = new QScrollArea;
    cardScroll->setWidgetResizable(true);
    cardScroll->setFrameShape(QFrame::NoFrame);
    cardScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    cardScroll->setWidget(card);
    QWidget* pageWidget = cardScroll;
    // Only the console page builds the action column. The classic page leaves columnLayout null,
    // so its buttons never leave the row.
    if (console) {
        // The console page: the card beside the action column the result moves its buttons to.
        auto* row = new QWidget;
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        rowLayout->setSpacing(40);
        rowLayout->addWidget(cardScroll, 1);
        auto* column = new QWidget;
        setWidgetId(column, QStringLiteral("actionColumn"));
        column->setFixedWidth(620);
        auto* columnLayout = new QVBoxLayout(column);
        columnLayout->setContentsMargins(0, 0, 0, 0);
        columnLayout->setSpacing(10);
        column->hide();
        rowLayout->addWidget(column);
        w->actionColumn = column;
        w->columnLayout = columnLayout;
        pageWidget = row;
    }

    SearchPage page;
    page.page = pageWidget;
    // The refresh captures the shared widgets, the look, the facts source, whether a replay action
    // exists and the fighter name function. It is meant to run again whenever the state changes.
    page.refresh = [w, console, facts = setup.facts, watchReplay = bool(setup.watchReplay),
                    names = setup.fighterName] {
        // Without a facts source, or after the title label is deleted, refresh does nothing.
        if (!facts || !w->title)
            return;
        const MatchCardFacts f = facts();
        const PlayState& s = f.state;
        const CardMode mode = matchCardMode(s);
        // Buttons move only when the mode crosses into or out of Result. This runs before the
        // visibility updates below, so they apply in the buttons' new layout.
        if (console && (mode == CardMode::Result) != (w->mode == CardMode::Result))
            setActionColumn(*w, mode == CardMode::Result);
        w->mode = mode;
        const QString pageTitle = lobbyRoomTitle(s);
        const bool lobbyDuel = s.inLobby && !s.lobbyQueue;
        const bool setRunning = !s.setScore.isEmpty() && !s.setOver;

        // The two players.
        const auto [left, right] = shownPlayers(s);
        if (VsPanel* panel = w->vs.data()) {
            // Players are set only when one side has changed, so an unchanged refresh does not
            // reset the panel.
            if (panel->left() != left || panel->right() != right)
                panel->setPlayers(left, right);
            panel->setYouVsOpponent(s.casualQueueLobby);
            panel->setCaption(console ? QString() : pageTitle);
        }
        // The console shows the VS panel only in Lobby and Offer modes. The classic look always
        // shows it.
        show(w->vs, !console || mode == CardMode::Lobby || mode == CardMode::Offer);
        showText(w->players, console ? QString() : matchPlayersLine(s, f.playerName));

        // The offer.
        const bool offerShown = s.offerPending;
        if (offerShown) {
            const OfferText o = offerText(s, f.offerElapsedMs, f.ownVoiceOn);
            showText(w->title, o.title);
            if (QProgressBar* countdownBar = w->bar.data()) {
                countdownBar->setValue(o.percent);
                // The countdown bar is hidden once the offer has been accepted, though the offer
                // box stays shown.
                show(countdownBar, !s.offerAccepted);
            }
            showText(w->countdown, console && !s.offerAccepted ? o.countdown : QString());
            showText(w->ping, console ? o.ping : QString());
            showText(w->line, console ? QString() : o.classicLine);
            showText(w->warning, o.warning);
            showText(w->voice, o.voice);
            show(w->accept, o.answerable);
            show(w->decline, o.answerable);
            show(w->voiceButton, s.opponentVoice && !f.ownVoiceOn);
        } else if (console) {
            // Outside an offer the console title shows only in Lobby mode. The status and result
            // blocks carry their own titles.
            showText(w->title, mode == CardMode::Lobby ? pageTitle.toUpper() : QString());
        } else {
            const bool ranked = s.currentLobby.value(QLatin1String("ranked")).toBool() ||
                                s.currentMatch.value(QLatin1String("ranked")).toBool();
            const QString title = matchCardTitle(s, ranked);
            // In a lobby the players' panel carries the page title as its caption.
            showText(w->title, lobbyDuel && !inMatchSession(s) && s.matchTitle.isEmpty() ? QString() : title);
        }
        show(w->offer, offerShown);

        // The code row, the status line and the rating.
        const QString code = s.tourneyDuelNamed ? QString() : s.currentLobby.value(QLatin1String("code")).toString();
        showText(w->code, mode == CardMode::Lobby ? code : QString());
        show(w->codeCaption, mode == CardMode::Lobby && !code.isEmpty());
        QString statusLine;
        // A lobby duel before its match builds its status from the lobby rules, unless matchStatus
        // is set. Otherwise matchStatus is used, and in a lobby the probe text is added: status
        // "Waiting" with probe "Ping 40" gives "Waiting  ·  Ping 40".
        if (lobbyDuel && !inMatchSession(s) && s.matchStatus.isEmpty()) {
            LobbyStatusFacts lf;
            lf.localNowMs = f.wallNowMs;
            lf.probeText = f.probeText;
            statusLine = lobbyStatusText(s, lf);
        } else {
            statusLine = s.matchStatus;
            if (s.inLobby && !inMatchSession(s) && !f.probeText.isEmpty())
                statusLine = statusLine.isEmpty() ? f.probeText : statusLine + QStringLiteral("  ·  ") + f.probeText;
        }
        const bool statusLineShown = !console || mode == CardMode::Lobby || mode == CardMode::Offer;
        showText(w->status, offerShown || !statusLineShown ? QString() : statusLine);
        if (w->status) {
            const QString look = s.matchError ? QStringLiteral("err") : QStringLiteral("muted");
            // The object name acts as the style class. Unpolish and polish make the style sheet
            // apply the new name, and they run only when the name changes.
            if (w->status->objectName() != look) {
                w->status->setObjectName(look);
                w->status->style()->unpolish(w->status);
                w->status->style()->polish(w->status);
            }
        }
        // The rating line is hidden during an offer. The console shows it only in Lobby mode,
        // since its result block has its own notes.
        showText(w->rating, offerShown || (console && mode != CardMode::Lobby) ? QString() : joinedRatingLine(s));

        // The classic rank row after a rated game that raised the rank.
        if (w->rankRow) {
            // The rank row is shown only in a match after a rank-up with a valid rank index.
            const bool rankShown = s.inMatch && s.rankUp && s.rankIndex >= 0;
            show(w->rankRow, rankShown);
            if (rankShown) {
                w->rankEmblem->setPixmap(rankPixmap(s.rankIndex, 64));
                const QString rankName = f.rankName;
                w->rankText->setText(
                    QStringLiteral("<span style='font-size:22px; font-weight:700; color:%1;'>%2</span><span "
                                   "style='font-size:22px; font-weight:700; color:#E8E8F2;'>&nbsp;&nbsp;%3</span>")
                        .arg(QStringLiteral("#EFBC23"), QStringLiteral("RANK UP"), rankName.toHtmlEscaped()));
            }
        }

        // The host's stage.
        const bool stageShown = lobbyDuel && !s.inMatch && !s.connecting && mode == CardMode::Lobby;
        show(w->stageLabel, stageShown);
        show(w->stage, stageShown);
        if (QComboBox* stageBox = w->stage.data(); stageShown && stageBox) {
            const int index = stageBox->findData(s.currentLobby.value(QLatin1String("stage")).toInt(-1));
            // findData gives -1 for a stage value that matches no item, and the current choice is
            // then left as it is.
            if (index >= 0 && index != stageBox->currentIndex())
                stageBox->setCurrentIndex(index);
            stageBox->setEnabled(s.myRole == 1);
        }

        // The console's status and result blocks.
        if (console) {
            show(w->statusBlock, mode == CardMode::Status);
            show(w->resultBlock, mode == CardMode::Result);
            show(w->actionColumn, mode == CardMode::Result);
            if (mode == CardMode::Status) {
                const StatusModeText t = statusModeText(s, pageTitle);
                w->statusTitle->setText(t.title);
                w->statusTitle->setStyleSheet(
                    QStringLiteral("background: transparent; font-size: 26px; font-weight: 700; color: %1;")
                        .arg(t.error ? QStringLiteral("#FF6B5E") : QStringLiteral("#EFBC23")));
                w->statusText->setText(t.text);
                showText(w->statusNote, t.note);
            }
            if (mode == CardMode::Result) {
                const auto [title, colour] = resultModeTitle(s);
                w->resultTitle->setText(title);
                w->resultTitle->setStyleSheet(
                    QStringLiteral("background: transparent; font-size: 24px; font-weight: 700; color: %1;").arg(colour));
                // mine selects the player's entry in setScore: index 1 for role 2 and index 0
                // otherwise. For example, [2,1] with role 2 shows "1 – 2", own score first. Any
                // other list size leaves the score empty.
                const int mine = s.myRole == 2 ? 1 : 0;
                showText(w->resultScore, s.setScore.size() == 2
                                             ? QStringLiteral("%1 – %2").arg(s.setScore.at(mine)).arg(s.setScore.at(1 - mine))
                                             : QString());
                const QJsonObject me = s.currentMatch.value(s.myRole == 2 ? QLatin1String("p2") : QLatin1String("p1")).toObject();
                const QJsonObject opponent = opponentOf(s);
                showText(w->resultFighters, QStringLiteral("%1 vs %2").arg(fighterOf(me, names), fighterOf(opponent, names)));
                showText(w->resultOpponent, QStringLiteral("vs %1").arg(opponent.value(QLatin1String("name")).toString()));
                // The score box appears only when a rating value exists (lastElo not negative).
                const bool scoreShown = s.lastElo >= 0;
                show(w->scoreBox, scoreShown);
                if (scoreShown) {
                    w->scoreValue->setText(QString::number(s.lastElo));
                    // A "+" is added only to non-negative deltas, since negative ones bring their
                    // own minus: 12 shows "+12", -8 shows "-8" and 0 shows "+0" in the gain
                    // colour.
                    w->scoreDelta->setText(QStringLiteral("%1%2").arg(s.lastEloDelta >= 0 ? QStringLiteral("+") : QString()).arg(s.lastEloDelta));
                    w->scoreDelta->setStyleSheet(
                        QStringLiteral("background: transparent; font-size: 28px; font-weight: 700; color: %1;")
                            .arg(s.lastEloDelta >= 0 ? QStringLiteral("#3FB950") : QStringLiteral("#FF6B5E")));
                    // The rank comes from the state when it is known and otherwise from the
                    // player's match object. Without either, the emblem keeps its earlier pixmap.
                    const int rank = s.rankIndex >= 0 ? s.rankIndex : me.value(QLatin1String("rank")).toInt(-1);
                    if (rank >= 0)
                        w->scoreEmblem->setPixmap(rankPixmap(rank, 72));
                    w->scoreCaption->setText(s.rankUp ? QStringLiteral("RANK UP") : QStringLiteral("MMR"));
                    w->scoreCaption->setStyleSheet(
                        QStringLiteral("background: transparent; font-size: 18px; font-weight: 700; color: %1;")
                            .arg(s.rankUp ? QStringLiteral("#EFBC23") : QStringLiteral("#ACACAC")));
                }
                QStringList notes;
                // The notes are the matchStatus lines, then the lag notes when no score box shows,
                // with the rating line put first. Empty lines are dropped before joining.
                for (const QString& line : s.matchStatus.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
                    notes << line;
                if (!scoreShown)
                    for (const QString& line : s.lagNotes.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
                        notes << line;
                if (!s.ratingLine.isEmpty())
                    notes.prepend(s.ratingLine);
                showText(w->resultNotes, notes.join(QStringLiteral("   ·   ")));
            }
        }

        // The buttons.
        const bool resultShown = !offerShown && s.inMatch && s.resultSeen;
        show(w->leave, !offerShown && (s.inLobby || inMatchSession(s)));
        if (QPushButton* leaveButton = w->leave.data()) {
            QString caption = QStringLiteral("Leave");
            // A tournament duel's caption wins over the lobby-duel captions, because it is
            // assigned last.
            if (!console && lobbyDuel)
                caption = setRunning ? QStringLiteral("Leave (lose the set)") : QStringLiteral("Leave (no penalty)");
            if (s.tourneyDuelNamed)
                caption = QStringLiteral("Leave – duel lost");
            if (leaveButton->text() != caption)
                leaveButton->setText(caption);
        }
        const bool opponentThere = inMatchSession(s) || (lobbyDuel && lobbyHasGuest(s.currentLobby));
        // Block needs an opponent present. During a match session it appears only on the result,
        // while in a lobby it appears whenever a guest is there.
        show(w->block, !offerShown && opponentThere && (resultShown || !inMatchSession(s)));
        if (QPushButton* blockButton = w->block.data()) {
            // When blockArmed is set, the caption asks for a second press or click. Otherwise it
            // warns that blocking while a set is running loses the set.
            const QString caption = f.blockArmed ? (console ? QStringLiteral("Press again to block")
                                                            : QStringLiteral("Click again to block"))
                                                 : setRunning ? QStringLiteral("Block player (lose the set)")
                                                              : QStringLiteral("Block player");
            if (blockButton->text() != caption)
                blockButton->setText(caption);
        }
        show(w->ready, lobbyDuel && !inMatchSession(s) && !offerShown);
        if (QPushButton* readyButton = w->ready.data()) {
            const QString caption = s.readySent ? QStringLiteral("Ready ✓") : QStringLiteral("Ready");
            if (readyButton->text() != caption)
                readyButton->setText(caption);
            // The button stays visible while lobbyReadyEnabled decides whether it can be pressed.
            readyButton->setEnabled(lobbyReadyEnabled(s));
        }
        show(w->next, resultShown);
        if (QPushButton* nextButton = w->next.data(); resultShown && nextButton) {
            nextButton->setText(nextGameCaption(s));
            // The next button is disabled once a rematch is pending or the next game is starting,
            // so the request cannot be sent twice.
            nextButton->setEnabled(!s.rematchPending && !s.nextGameStarting);
        }
        // A random-stage next game is offered only while another game is possible: the set is not
        // over and a rematch is allowed.
        show(w->nextRandom, resultShown && !s.setOver && !s.noRematch);
        if (QPushButton* randomButton = w->nextRandom.data())
            randomButton->setEnabled(!s.rematchPending && !s.nextGameStarting);
        // The replay button needs the console look, a replay action, Result mode and no set still
        // running.
        show(w->watchReplay, console && watchReplay && mode == CardMode::Result && !setRunning);

        if (console) {
            const bool result = mode == CardMode::Result;
            // Sub texts are set only in Result mode and cleared otherwise. The next button's text
            // also needs a set that is neither over nor running.
            setSub(w->next, result && !s.setOver && !setRunning ? QStringLiteral("Same stage, starts at once") : QString());
            setSub(w->nextRandom, result ? QStringLiteral("A few seconds") : QString());
            setSub(w->watchReplay, result ? QStringLiteral("This match") : QString());
            setSub(w->leave, result ? QStringLiteral("Leave this match") : QString());
            setSub(w->block, result ? QStringLiteral("Never paired with them again") : QString());
            setSub(w->invite, result ? QStringLiteral("Friend request") : QString());
            // Every visible column button gets the same height, taken from how many are visible.
            // It is set only on buttons whose height differs, so an unchanged refresh changes no
            // layout.
            if (result) {
                int visible = 0;
                for (QPushButton* b : columnButtons(*w))
                    visible += b->isHidden() ? 0 : 1;
                const int height = actionButtonHeight(visible);
                for (QPushButton* b : columnButtons(*w)) {
                    if (b->height() != height || b->minimumHeight() != height)
                        b->setFixedHeight(height);
                }
            }
        }
    };
    return page;
}

} // namespace kq
