// SPDX-License-Identifier: MIT
#pragma once

namespace kq {

/// Pages of the page stack; a page's id is its index, and the mode tabs use the same numbers.
enum PageId : int {
    PageRanked = 0,
    PageCasual = 1,
    PageLobbies = 2,
    PageLobbyRoom = 3,
    PageProfile = 4,
    PageAccount = 5,
    PageLeaderboard = 6,
    PagePractice = 7,
    PageSettings = 8,
    PageTournament = 9,
    PageOffline = 10,
    PageExit = 11,
    PageCount = 12
};

const char* pageTitle(int page);

} // namespace kq
