// SPDX-License-Identifier: MIT
#include "match_card.h"

#include "look.h"
#include "pad_glyphs.h"
#include "play/search_rules.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <memory>

namespace kq {

namespace {

struct CardWidgets
{
    QPointer<QLabel> title, players, status, rating, countdown, ping, line, warning, voice;
    QPointer<QFrame> offer;
    QPointer<QProgressBar> bar;
    QPointer<QPushButton> accept, decline, voiceButton, leave, next, block;
};

/// Shows or hides a widget of the card whether or not the page itself is on screen.
void show(QWidget* widget, bool on)
{
    if (widget && widget->isHidden() == on)
        widget->setVisible(on);
}

QLabel* idLabel(const QString& objectName, const char* id, bool wrap = false)
{
    QLabel* label = makeLabel(QString(), objectName);
    setWidgetId(label, QString::fromLatin1(id));
    label->setWordWrap(wrap);
    label->hide();
    return label;
}

} // namespace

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

QString matchCardTitle(const PlayState& s, bool ranked)
{
    if (!s.matchTitle.isEmpty())
        return s.matchTitle.toUpper();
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
    if (s.lastElo < 0 && !s.lagNotes.isEmpty())
        parts.append(s.lagNotes);
    return parts.join(QStringLiteral("   ·   "));
}

QString nextGameCaption(const PlayState& s)
{
    if (s.setOver)
        return s.noRematch ? QStringLiteral("End match") : QStringLiteral("Back to ranked");
    const bool lobby = s.inLobby && !s.lobbyQueue;
    if (s.rematchPending || s.nextGameStarting)
        return lobby ? QStringLiteral("Next game ✓") : QStringLiteral("Rematch ✓");
    return lobby ? QStringLiteral("Next game") : QStringLiteral("Rematch");
}

SearchPage buildMatchCardPage(const MatchCardSetup& setup)
{
    const bool console = consoleLook();
    auto w = std::make_shared<CardWidgets>();

    auto* card = new QFrame;
    card->setObjectName(QStringLiteral("card"));
    setWidgetId(card, QStringLiteral("matchCard"));
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    w->title = idLabel(QStringLiteral("title"), "matchTitle");
    if (console)
        w->title->setStyleSheet(QStringLiteral("font-size: 44px; font-weight: 700;"));
    w->players = idLabel(QStringLiteral("sub"), "matchPlayers");
    w->status = idLabel(QStringLiteral("status"), "matchStatus", true);
    layout->addWidget(w->title);
    layout->addWidget(w->players);
    layout->addSpacing(console ? 12 : 18);
    layout->addWidget(w->status);
    w->rating = idLabel(QStringLiteral("body"), "matchRating", true);
    layout->addWidget(w->rating);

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
    bar->setFixedHeight(console ? 12 : 8);
    bar->setMaximumWidth(640);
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
    layout->addWidget(offer);
    w->offer = offer;
    w->accept = accept;
    w->decline = decline;
    w->voiceButton = voice;

    auto* bottom = new QHBoxLayout;
    QPushButton* leave = makeButton(QStringLiteral("Leave"), QStringLiteral("ghost"), QStringLiteral("arrow_back"));
    setWidgetId(leave, QStringLiteral("matchLeave"));
    QPushButton* next = makeButton(QStringLiteral("Rematch"), QStringLiteral("cta"), QString());
    setWidgetId(next, QStringLiteral("matchNext"));
    QPushButton* block = makeButton(QStringLiteral("Never paired with them again"), QStringLiteral("ghost"), QString());
    setWidgetId(block, QStringLiteral("matchBlock"));
    bottom->addWidget(next);
    bottom->addWidget(leave);
    bottom->addWidget(block);
    w->block = block;
    bottom->addStretch(1);
    w->next = next;
    layout->addStretch(1);
    layout->addLayout(bottom);
    w->leave = leave;

    auto wire = [](QPushButton* button, const std::function<void()>& action) {
        if (action)
            QObject::connect(button, &QPushButton::clicked, button, [action] { action(); });
    };
    wire(accept, setup.accept);
    wire(decline, setup.decline);
    wire(voice, setup.voiceOn);
    wire(leave, setup.leave);
    wire(next, setup.next);
    wire(block, setup.block);

    SearchPage page;
    page.page = card;
    page.refresh = [w, console, facts = setup.facts] {
        if (!facts || !w->title)
            return;
        const MatchCardFacts f = facts();
        const PlayState& s = f.state;
        const bool offerShown = s.offerPending;
        if (offerShown) {
            const OfferText o = offerText(s, f.offerElapsedMs, f.ownVoiceOn);
            showText(w->title, o.title);
            if (QProgressBar* countdownBar = w->bar.data())
                countdownBar->setValue(o.percent);
            showText(w->countdown, console ? o.countdown : QString());
            showText(w->ping, console ? o.ping : QString());
            showText(w->line, console ? QString() : o.classicLine);
            showText(w->warning, o.warning);
            showText(w->voice, o.voice);
            show(w->accept, o.answerable);
            show(w->decline, o.answerable);
            show(w->voiceButton, s.opponentVoice && !f.ownVoiceOn);
        } else {
            const bool ranked = s.currentLobby.value(QLatin1String("ranked")).toBool() ||
                                s.currentMatch.value(QLatin1String("ranked")).toBool();
            showText(w->title, matchCardTitle(s, ranked));
        }
        show(w->offer, offerShown);
        showText(w->players, matchPlayersLine(s, f.playerName));
        QString statusLine = s.matchStatus;
        // In a lobby before its duel starts, the ping measured between the two players.
        if (s.inLobby && !inMatchSession(s) && !f.probeText.isEmpty())
            statusLine = statusLine.isEmpty() ? f.probeText : statusLine + QStringLiteral("  ·  ") + f.probeText;
        showText(w->status, offerShown ? QString() : statusLine);
        showText(w->rating, offerShown ? QString() : joinedRatingLine(s));
        show(w->leave, !offerShown && (s.inLobby || inMatchSession(s)));
        const bool nextShown = !offerShown && s.inMatch && s.resultSeen;
        show(w->block, nextShown && !s.inLobby);
        if (QPushButton* blockButton = w->block.data(); nextShown && blockButton)
            blockButton->setText(f.blockArmed ? QStringLiteral("Press again to block")
                                              : QStringLiteral("Never paired with them again"));
        show(w->next, nextShown);
        if (QPushButton* nextButton = w->next.data(); nextShown && nextButton) {
            nextButton->setText(nextGameCaption(s));
            nextButton->setEnabled(!s.rematchPending && !s.nextGameStarting);
        }
    };
    return page;
}

} // namespace kq
