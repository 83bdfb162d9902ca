# The game build front end: runs the shipped builder script and keeps the build current.
add_library(kq_builder STATIC
    ${CMAKE_CURRENT_LIST_DIR}/builder_lines.cpp
    ${CMAKE_CURRENT_LIST_DIR}/game_builder.cpp
)
target_link_libraries(kq_builder PUBLIC kq_core kq_game PRIVATE kq_warnings)
