// SPDX-License-Identifier: MIT
#include "start_command.h"

#include <QProcessEnvironment>
#include <array>

namespace kq {

namespace {

// Builds the commands that start and rematch a match. startCommand puts the connection words
// (player, port, remote, delay) first, then the shared match parameters, then input, keys and
// specout. matchParameters renders those shared parameters alone as a line. characterId maps a
// roster index and costume to the id the game takes. hexName encodes a name as hex Latin-1, and
// customLookPasses decides whether a custom look is sent.
constexpr std::array<int, 43> kCharacterIds{1,  3,  5,  7,  9,  11, 13, 15, 17, 21, 23, 24, 25, 27, 29,
                                            31, 33, 35, 37, 39, 41, 43, 45, 47, 49, 51, 53, 55, 57, 59,
                                            61, 63, 65, 67, 19, 71, 73, 75, 77, 69, 83, 79, 81};

/// Second ids for costume 2, by the first id.
int costumeTwoId(int tableId)
{
    // Zero means no second id, so characterId falls back to its usual rule.
    switch (tableId) {
    case 7: return 97;
    case 9: return 94;
    case 15: return 100;
    case 21: return 86;
    case 27: return 98;
    case 31: return 87;
    case 37: return 99;
    case 43: return 88;
    case 45: return 89;
    case 51: return 90;
    case 55: return 95;
    case 63: return 96;
    case 65: return 91;
    case 73: return 92;
    case 79: return 93;
    default: return 0;
    }
}

/// The parameters as key/value words, in the order the game reads them.
void addMatchParameters(GameCommand& c, const StartFacts& f)
{
    c.add(QStringLiteral("seed"), QString::number(f.seed));
    c.add(QStringLiteral("char1"), QString::number(characterId(f.p1.fighter, f.p1.costume)));
    c.add(QStringLiteral("char2"), QString::number(characterId(f.p2.fighter, f.p2.costume)));
    c.add(QStringLiteral("rounds"), f.env.rounds);
    c.add(QStringLiteral("name1"), hexName(f.p1.name));
    c.add(QStringLiteral("name2"), hexName(f.p2.name));
    c.add(QStringLiteral("rank1"), QString::number(f.p1.rank));
    c.add(QStringLiteral("rank2"), QString::number(f.p2.rank));
    c.add(QStringLiteral("tag1"), QString::number(f.p1.tag));
    c.add(QStringLiteral("tag2"), QString::number(f.p2.tag));
    // A negative stage leaves the word out.
    if (f.stage >= 0)
        c.add(QStringLiteral("stage"), QString::number(f.stage));
    // Any value other than "classic", including an empty one, sends "plus1".
    c.add(QStringLiteral("health"), f.health == QLatin1String("classic") ? QStringLiteral("classic")
                                                                         : QStringLiteral("plus1"));
    // Any mode other than "team" sends "versus"; a team size of 10 is sent as 8.
    if (f.mode == QLatin1String("team")) {
        c.add(QStringLiteral("mode"), QStringLiteral("team"));
        c.add(QStringLiteral("team"), QString::number(std::clamp(f.teamSize, 2, 8)));
    } else {
        c.add(QStringLiteral("mode"), QStringLiteral("versus"));
    }
    if (customLookPasses(f.p1.custom))
        c.add(QStringLiteral("custom1"), f.p1.custom);
    if (customLookPasses(f.p2.custom))
        c.add(QStringLiteral("custom2"), f.p2.custom);
    if (f.env.roundTime)
        c.add(QStringLiteral("time"), *f.env.roundTime);
    if (f.promo)
        c.add(QStringLiteral("promo"), QString::number(*f.promo));
}

} // namespace

StartEnvironment StartEnvironment::fromProcess()
{
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    StartEnvironment e;
    // The values go into one command line: a value with a blank would split it, so only the
    // first word of each counts.
    auto word = [&env](const char* name) {
        // "  3 rounds " is simplified to "3 rounds", and its first word "3" is kept.
        return env.value(QLatin1String(name)).simplified().section(QLatin1Char(' '), 0, 0);
    };
    // An unset variable leaves the default. A variable that is set but blank still gives an empty
    // value, so roundTime is then present but empty; only netInput falls back to "live".
    if (env.contains(QStringLiteral("KQ_ROUNDS")))
        e.rounds = word("KQ_ROUNDS");
    if (env.contains(QStringLiteral("KQ_ROUND_TIME")))
        e.roundTime = word("KQ_ROUND_TIME");
    if (env.contains(QStringLiteral("KQ_NET_INPUT")))
        e.netInput = word("KQ_NET_INPUT");
    if (e.netInput.isEmpty())
        e.netInput = QStringLiteral("live");
    return e;
}

int characterId(int rosterIndex, int costume)
{
    // An index outside 0..42 uses table id 33. Roster index 3 gives table id 7, so costume 2 gives
    // 97, costume 0 gives 6 and costume 1 gives 7. Costume 2 without a second id falls through to
    // the later rules.
    const int tableId = rosterIndex >= 0 && rosterIndex <= 42 ? kCharacterIds[size_t(rosterIndex)] : 33;
    if (costume == 2) {
        if (const int second = costumeTwoId(tableId))
            return second;
    }
    // Indices 11 and 12 keep the table id for every costume, so index 11 with costume 0 gives 24,
    // not 23.
    if (rosterIndex == 11 || rosterIndex == 12)
        return tableId;
    return costume == 0 ? tableId - 1 : tableId;
}

bool customLookPasses(const QString& custom)
{
    // Needs exactly 160 hex digits. The hex round trip rejects any non-hex character, and
    // upper-case digits pass because the comparison lowers them.
    if (custom.size() != 160)
        return false;
    const QByteArray bytes = QByteArray::fromHex(custom.toLatin1());
    if (bytes.size() != 80 || bytes.toHex() != custom.toLatin1().toLower())
        return false;
    // Checks the first 44 bytes in pairs. The look passes as soon as one pair is neither 00 00 nor
    // FF FF; if every pair is, the look is rejected.
    for (int i = 0; i < 44; i += 2) {
        const auto a = static_cast<unsigned char>(bytes.at(i));
        const auto b = static_cast<unsigned char>(bytes.at(i + 1));
        if (!((a == 0 && b == 0) || (a == 0xFF && b == 0xFF)))
            return true;
    }
    return false;
}

QString hexName(const QString& name)
{
    // Takes at most 15 characters, turns each above U+00FF into '?' and hex-encodes the bytes, so
    // "Zoë" gives "5a6feb".
    const QString cut = name.left(15);
    QByteArray latin1;
    for (const QChar c : cut)
        latin1.append(c.unicode() <= 0xFF ? static_cast<char>(c.unicode()) : '?');
    return QString::fromLatin1(latin1.toHex());
}

int effectiveDelay(int delaySetting, bool ranked)
{
    // A ranked match gets at least 1, so 0 becomes 1; an unranked setting passes as is, 0
    // included.
    return ranked ? std::max(1, delaySetting) : delaySetting;
}

QString matchParameters(const StartFacts& facts)
{
    GameCommand c;
    addMatchParameters(c, facts);
    return c.toLine();
}

GameCommand startCommand(const StartFacts& f)
{
    GameCommand c;
    c.verb = QStringLiteral("start");
    c.add(QStringLiteral("player"), QString::number(f.role));
    c.add(QStringLiteral("port"), QString::number(f.gamePort));
    c.add(QStringLiteral("remote"), QStringLiteral("%1:%2").arg(f.peerIp).arg(f.peerPort));
    c.add(QStringLiteral("delay"), QString::number(effectiveDelay(f.delaySetting, f.ranked)));
    addMatchParameters(c, f);
    c.add(QStringLiteral("input"), f.env.netInput);
    c.add(QStringLiteral("keys"), QString::number(f.keys));
    c.add(QStringLiteral("specout"), f.specOutPath);
    return c;
}

// A rematch carries only the ranks and, when given, promo.
GameCommand rematchCommand(int rank1, int rank2, std::optional<int> promo)
{
    GameCommand c;
    c.verb = QStringLiteral("rematch");
    c.add(QStringLiteral("rank1"), QString::number(rank1));
    c.add(QStringLiteral("rank2"), QString::number(rank2));
    if (promo)
        c.add(QStringLiteral("promo"), QString::number(*promo));
    return c;
}

} // namespace kq
