// SPDX-License-Identifier: MIT
// Every lobby server message record, both directions.
#pragma once

#include "messages_account.h"
#include "messages_lobby.h"
#include "messages_match.h"
#include "messages_peer.h"
#include "messages_polls.h"
#include "messages_session.h"
#include "messages_social.h"
#include "messages_spectate.h"
#include "messages_tourney.h"
