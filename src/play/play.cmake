# The play session: search and offer, the match session with its sets, lobbies, group and team
# lobbies. GUI-free; it plugs into the parked game through the game's match hooks.
add_library(kq_play STATIC
    play/play_state.h
    play/play_session.h
    play/play_session.cpp
    play/play_search.cpp
    play/play_match.cpp
    play/search_rules.h
    play/search_rules.cpp
    play/set_rules.h
    play/set_rules.cpp
    play/lobby_rules.h
    play/lobby_rules.cpp
    play/play_lobby.cpp
)
target_link_libraries(kq_play PUBLIC kq_core kq_game kq_link PRIVATE kq_warnings)
