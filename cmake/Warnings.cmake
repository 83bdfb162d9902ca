# Warnings are on for everything we build and must stay clean.
add_library(kq_warnings INTERFACE)
target_compile_options(kq_warnings INTERFACE
    -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast -Wcast-align
    -Wunused -Woverloaded-virtual -Wnull-dereference -Wformat=2 -Wimplicit-fallthrough)
target_compile_definitions(kq_warnings INTERFACE QT_NO_URL_CAST_FROM_STRING)
