// SPDX-License-Identifier: MIT
// The lists of message records by direction: the one place that says which types exist. The
// dispatcher, the catalogue queries, the fuzz target and the tests all walk these lists, so a
// record added here is dispatched, fuzzed and round-trip tested without further wiring.
#pragma once

#include "messages.h"

#include <type_traits>

namespace kq::msg {

template <MessageRecord... R> struct RecordList
{
    /// Calls f.template operator()<Record>() for every record of the list.
    template <class F> static void forEach(F&& f) { (f.template operator()<R>(), ...); }
    static constexpr std::size_t size = sizeof...(R);
    /// Whether X is one of the list's records.
    template <class X> static constexpr bool contains = (std::is_same_v<X, R> || ...);
};

/// What the server sends.
using ToClientRecords = RecordList<
    // session and account
    Welcome, Account, Online, Pong, LoggedOut, ServerError, CodeSent, PasswordChanged, EmailSaved,
    // social
    Friends, FriendStatus, FriendRequest, Invite, InviteSent, PlayerSearchResults, Blocked, BlockList,
    History, Leaderboard,
    // polls, notices, logs
    Voted, Notice, LogSaved,
    // matchmaking and match sessions
    Queued, Start, Confirm, Accepted, Go, Cancel, Rated, SetScore, SetOver, LagWarn, SlowEnd,
    // lobbies
    Lobbies, LobbyUpdate, LeftLobby, GroupSet,
    // tournament
    TourneyState, RpsPrompt, RpsResult,
    // peer path and voice
    Peer, Probe, ProbePeer, RelayGrant, RelayPeer, RelayOff, VoicePeer,
    // spectating
    Watch, SpecData, VoiceSpec, SpecViewers, WatchEnd>;

/// What the launcher sends.
using ToServerRecords = RecordList<
    // session and account
    Hello, Ping, Profile, Auth, Guest, Logout, Login, Register, EmailCode, ResetCode, Reset, Rename,
    PasswordChange, EmailSet, Settings,
    // social
    FriendsQuery, FriendAdd, FriendAccept, FriendDecline, FriendRemove, FriendInvite, PlayerSearchQuery,
    Block, Unblock, BlocksQuery, HistoryQuery, LeaderboardQuery,
    // polls and logs
    Vote, LogPiece,
    // matchmaking and match sessions
    Quick, QuickCancel, Ready, Accept, PingReport, Playing, MatchResult, OppGone, Forfeit, Leave,
    // lobbies
    LobbyListQuery, CreateLobby, JoinLobby, StageChoice, HealthChoice, WatchOnly, Pass, Skip,
    // tournament
    TourneyQuery, TourneyJoin, TourneyLeave, TourneyCheckin, TourneyWatch, RpsChoice,
    // peer path
    RelayReq, RelayAddr, RelaySkip, RelayBytes,
    // spectating
    SpecData, VoiceSpec>;

template <Direction D> struct RecordsFor;
template <> struct RecordsFor<Direction::ToClient>
{
    using type = ToClientRecords;
};
template <> struct RecordsFor<Direction::ToServer>
{
    using type = ToServerRecords;
};

/// Calls f.template operator()<Record>() once for every record of both directions.
template <class F> void forEveryRecord(F&& f)
{
    ToClientRecords::forEach(f);
    ToServerRecords::forEach([&]<class R>() {
        if constexpr (R::kDirection == Direction::ToServer)
            f.template operator()<R>();
    });
}

} // namespace kq::msg
