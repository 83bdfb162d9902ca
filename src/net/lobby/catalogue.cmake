# The lobby server message catalogue: typed records of every message in both directions, the
# validation at the boundary, the dispatch table, the match filter and the error table.
# GUI-free; the launcher's link and the reference server both build on it.
add_library(kq_catalogue STATIC
    net/lobby/messages_fields.h
    net/lobby/messages_fields.cpp
    net/lobby/messages_common.h
    net/lobby/messages_session.h
    net/lobby/messages_session.cpp
    net/lobby/messages_account.h
    net/lobby/messages_account.cpp
    net/lobby/messages_social.h
    net/lobby/messages_social.cpp
    net/lobby/messages_polls.h
    net/lobby/messages_polls.cpp
    net/lobby/messages_match.h
    net/lobby/messages_match.cpp
    net/lobby/messages_lobby.h
    net/lobby/messages_lobby.cpp
    net/lobby/messages_tourney.h
    net/lobby/messages_tourney.cpp
    net/lobby/messages_peer.h
    net/lobby/messages_peer.cpp
    net/lobby/messages_spectate.h
    net/lobby/messages_spectate.cpp
    net/lobby/messages.h
    net/lobby/catalogue_types.h
    net/lobby/catalogue.h
    net/lobby/catalogue.cpp
    net/lobby/catalogue_match_filter.h
    net/lobby/catalogue_match_filter.cpp
    net/lobby/dispatcher.h
    net/lobby/dispatcher.cpp
    net/lobby/server_errors.h
    net/lobby/server_errors.cpp
)
# Qt Core alone: the reference server links it without the launcher's core. The only header it
# takes from core/ is the header-only version.
target_include_directories(kq_catalogue PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(kq_catalogue PUBLIC Qt6::Core PRIVATE kq_warnings)
