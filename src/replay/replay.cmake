# Replays: the replay file and its store, the recording of the spectator stream, playback in
# the parked game. GUI-free; the replay list's page lives in ui/.
find_package(ZLIB REQUIRED)

add_library(kq_replay STATIC
    ${CMAKE_CURRENT_LIST_DIR}/replay_file.h ${CMAKE_CURRENT_LIST_DIR}/replay_file.cpp
    ${CMAKE_CURRENT_LIST_DIR}/replay_store.h ${CMAKE_CURRENT_LIST_DIR}/replay_store.cpp
    ${CMAKE_CURRENT_LIST_DIR}/replay_watch.h ${CMAKE_CURRENT_LIST_DIR}/replay_watch.cpp
    ${CMAKE_CURRENT_LIST_DIR}/replay_list.h ${CMAKE_CURRENT_LIST_DIR}/replay_list.cpp
    ${CMAKE_CURRENT_LIST_DIR}/replay_recorder.h ${CMAKE_CURRENT_LIST_DIR}/replay_recorder.cpp
    ${CMAKE_CURRENT_LIST_DIR}/replay_playback.h ${CMAKE_CURRENT_LIST_DIR}/replay_playback.cpp
)
target_link_libraries(kq_replay PUBLIC kq_core kq_game PRIVATE kq_warnings ZLIB::ZLIB)

# The replay tool: a replay's header, frame count and integrity from the command line.
add_executable(torvak-replay ${CMAKE_CURRENT_LIST_DIR}/tool/replay_tool_main.cpp)
target_link_libraries(torvak-replay PRIVATE kq_replay kq_warnings)
