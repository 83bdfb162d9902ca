// SPDX-License-Identifier: MIT
#pragma once

namespace kq {
/// The launcher version the server, the interface question and the updater compare with.
inline constexpr char kLauncherVersion[] = "3.4.0";
inline constexpr char kAppTitle[] = "Torvak Online";
} // namespace kq
