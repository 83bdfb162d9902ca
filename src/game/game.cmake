# Game control: installation layout, launch, status channel and the parked game; with it the
# controller and key mapping data the game receives at each start.
add_library(kq_game STATIC
    game/game_layout.cpp
    game/fingerprint_cache.h
    game/fingerprint_cache.cpp
    game/shader_cache.cpp
    game/game_status.cpp
    game/game_command.cpp
    game/game_log.cpp
    game/game_exit.cpp
    game/launch_environment.cpp
    game/offer_prompt.cpp
    game/game_hooks.h
    game/host_automation.cpp
    game/game_host.h
    game/game_host.cpp
    game/game_host_poll.cpp
    game/status_watch.h
    game/status_watch.cpp
    game/start_command.h
    game/start_command.cpp
    game/online_run.h
    game/online_run.cpp
    game/play_sessions.h
    input/mapping.cpp
    input/mapping_files.cpp
    input/mapping_keys.cpp
)
target_link_libraries(kq_game PUBLIC kq_core PRIVATE kq_warnings)

