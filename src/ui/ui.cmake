# The widget layer's own library: the look, the window frame, console widgets and sheets, the
# quick menu, and the controller navigator with the scripted input.
find_package(Qt6 REQUIRED COMPONENTS Svg Multimedia)

add_library(kq_widgets STATIC
    ui/page_ids.h
    ui/look.h ui/look.cpp
    ui/style_sheet.h ui/style_sheet.cpp
    ui/bg_widget.h ui/bg_widget.cpp
    ui/vs_panel.h ui/vs_panel.cpp
    ui/char_combo.h ui/char_combo.cpp
    ui/click_filter.h
    ui/pad_glyphs.h ui/pad_glyphs.cpp
    ui/console_widgets.h ui/console_widgets.cpp
    ui/sheets.h ui/sheets.cpp
    ui/page_rules.h ui/page_rules.cpp
    ui/layout_check.h ui/layout_check.cpp
    ui/frame_hooks.h
    ui/main_frame.h ui/main_frame.cpp ui/main_frame_pages.cpp
    ui/quick_menu.h ui/quick_menu.cpp
    ui/play_view.h ui/play_view.cpp
    ui/search_page.h ui/search_page.cpp
    ui/match_card.h ui/match_card.cpp
    ui/lobby_list_page.h ui/lobby_list_page.cpp
    ui/match_alert.h ui/match_alert.cpp ui/match_sound.h
    ui/page_registry.h ui/page_registry.cpp
    ui/account/account_form.h ui/account/account_form.cpp
    ui/account/account_section.h ui/account/account_section.cpp
    ui/settings/section_page.h ui/settings/section_page.cpp
    ui/settings/setting_row.h ui/settings/setting_row.cpp
    ui/settings/build_section.h ui/settings/build_section.cpp
    ui/settings/settings_page.h ui/settings/settings_page.cpp
    ui/input/navigator.h ui/input/navigator.cpp
    ui/input/script_file.h ui/input/script_file.cpp
    ui/input/scripted_input.h ui/input/scripted_input.cpp
    ui/update/update_button.h ui/update/update_button.cpp
    ui/update/patch_notes_sheet.h ui/update/patch_notes_sheet.cpp
    ui/replay_list_page.h ui/replay_list_page.cpp
)
target_include_directories(kq_widgets PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(kq_widgets PUBLIC kq_core kq_link Qt6::Widgets Qt6::Svg PRIVATE kq_warnings)

# The match sound's player: Qt Multimedia in a module beside the launcher, opened at the first
# sound instead of at every start.
add_library(torvak_sound MODULE ui/match_sound.h ui/match_sound_player.cpp)
target_include_directories(torvak_sound PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(torvak_sound PRIVATE Qt6::Multimedia kq_warnings)
set_target_properties(torvak_sound PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
if(TARGET kq_resources)
    target_link_libraries(kq_widgets PUBLIC kq_resources)
endif()
# The settings page's BUILD GAME section follows the game builder.
target_link_libraries(kq_widgets PUBLIC kq_builder kq_play)
# The Profile page's replay list reads the replay store.
target_link_libraries(kq_widgets PUBLIC kq_replay)
# The account page's form and the Profile page's account section follow the account controller.
target_link_libraries(kq_widgets PUBLIC kq_account)
