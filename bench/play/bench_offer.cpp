// SPDX-License-Identifier: MIT
// How long the launcher takes from a "confirm" read off the server link to the offer shown on
// the match card: the message's parse and dispatch, the play session's change and the card's
// refresh. Prints the median and the 99th percentile; never fails on a time.
#include "net/lobby/lobby_link.h"
#include "play/play_session.h"
#include "ui/look.h"
#include "ui/match_card.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QPushButton>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

using namespace kq;

namespace {
// sendServer always reports success without sending anything, so whatever the play session answers
// goes nowhere and the bench needs no server.
class QuietLink : public LobbyLink
{
public:
    using LobbyLink::LobbyLink;
    bool sendServer(const QJsonObject&) override { return true; }
};
} // namespace

int main(int argc, char** argv)
{
    // Set before QApplication is constructed, because the platform plugin is chosen at
    // construction.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Each style gets its own temporary folder, link, session and card; all are destroyed at the
    // end of the iteration.
    for (const bool console : {false, true}) {
        setConsoleLook(console);
        QTemporaryDir dir;
        LinkSetup setup;
        setup.store = SettingsStore(dir.filePath(QStringLiteral("launcher.ini")));
        QuietLink link(setup);
        PlaySession play;
        PlayHooks hooks;
        // Attached with default hooks; only the state the session keeps from the link's messages
        // is read.
        play.attach(&link, hooks);

        MatchCardSetup cardSetup;
        // Evaluated on each refresh, so the card always shows the session's current state.
        cardSetup.facts = [&play] {
            MatchCardFacts f;
            f.state = play.state();
            f.offerElapsedMs = play.offerElapsedMs();
            f.playerName = QStringLiteral("Bench");
            return f;
        };
        const SearchPage card = buildMatchCardPage(cardSetup);
        card.page->resize(1100, 600);
        card.page->show();
        // Every changed signal refreshes the card, so the timed span includes the card's redraw
        // work.
        QObject::connect(&play, &PlaySession::changed, card.page, [&card] { card.refresh(); });
        // The first push button on the card. It is only checked for existence, never clicked.
        auto* accept = card.page->findChild<QPushButton*>();

        std::vector<double> micros;
        const int rounds = 300;
        for (int i = 0; i < rounds; ++i) {
            const QString id = QStringLiteral("m%1").arg(i);
            // A start for a new match id comes before the clock starts, so the timed confirm
            // refers to a known match.
            link.onServerMessage(QJsonObject{{QStringLiteral("t"), QStringLiteral("start")},
                                             {QStringLiteral("match_id"), id},
                                             {QStringLiteral("role"), 1},
                                             {QStringLiteral("ranked"), true},
                                             {QStringLiteral("p2"), QJsonObject{{QStringLiteral("name"), "Rival"}}}});
            QElapsedTimer clock;
            clock.start();
            link.onServerMessage(QJsonObject{{QStringLiteral("t"), QStringLiteral("confirm")},
                                             {QStringLiteral("match_id"), id},
                                             {QStringLiteral("ping"), 40}});
            // processEvents is inside the timed span, so updates the dispatch only queued are
            // counted too.
            QApplication::processEvents();
            micros.push_back(static_cast<double>(clock.nsecsElapsed()) / 1000.0);
            // Only reports the problem; the round's time is still kept.
            if (!play.state().offerPending || !accept)
                std::fprintf(stderr, "the offer was not shown\n");
            // The cancel ends the match, so the next round starts again from a new start.
            link.onServerMessage(QJsonObject{{QStringLiteral("t"), QStringLiteral("cancel")},
                                             {QStringLiteral("match_id"), id},
                                             {QStringLiteral("reason"), QStringLiteral("timeout")},
                                             {QStringLiteral("you"), false}});
        }
        std::sort(micros.begin(), micros.end());
        // With 300 rounds, the p99 index is 300 × 99 / 100 = 297.
        std::printf("offer shown after confirm (%s style, %d offers): p50 %.0f us, p99 %.0f us\n",
                    console ? "console" : "classic", rounds, micros[micros.size() / 2],
                    micros[micros.size() * 99 / 100]);
    }
    return 0;
}
