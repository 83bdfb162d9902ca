# Voice chat: the engine (capture, Opus, jitter buffer, playback, proximity gain) and, later, the
# session around it. SDL2 (audio devices), Opus and the X11 key state link only here.
pkg_check_modules(OPUS REQUIRED IMPORTED_TARGET GLOBAL opus)
pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET GLOBAL sdl2)
add_library(kq_voice STATIC
    ${CMAKE_CURRENT_LIST_DIR}/voice_config.h
    ${CMAKE_CURRENT_LIST_DIR}/voice_packet.cpp
    ${CMAKE_CURRENT_LIST_DIR}/voice_level.cpp
    ${CMAKE_CURRENT_LIST_DIR}/sample_fifo.h
    ${CMAKE_CURRENT_LIST_DIR}/talker_slot.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_wav.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_outputs.cpp
    ${CMAKE_CURRENT_LIST_DIR}/fight_distance.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ptt_keys.cpp
    ${CMAKE_CURRENT_LIST_DIR}/voice_engine.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/platform/audio_device.h
    ${CMAKE_CURRENT_SOURCE_DIR}/platform/audio_device_sdl.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/platform/shared_block.h
    ${CMAKE_CURRENT_SOURCE_DIR}/platform/shared_block_linux.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/platform/key_state.h
    ${CMAKE_CURRENT_SOURCE_DIR}/platform/key_state_x11.cpp
)
target_link_libraries(kq_voice PUBLIC kq_core PRIVATE kq_warnings PkgConfig::OPUS PkgConfig::SDL2 PkgConfig::XCB)
