# The launcher's server link (kq_link), the line framing it shares with the reference lobby
# server (kq_lineframe), and the development certificate both ends use.

set(KQ_DEFAULT_LOBBY_SERVER "tls://127.0.0.1:7700" CACHE STRING
    "Lobby server address the launcher uses when KQ_LOBBY_SERVER is not set")

# Newline-delimited JSON: Qt Core only, so the server links it without the launcher's core.
add_library(kq_lineframe STATIC
    net/lobby/line_framing.h
    net/lobby/line_framing.cpp
)
target_include_directories(kq_lineframe PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(kq_lineframe PUBLIC Qt6::Core PRIVATE kq_warnings)

# The development certificate and key, made once per build tree when absent. The key never
# enters the repository; the launcher carries only the certificate, as its pin. A deployment
# puts its own pair into this folder (or points the server at it) before building.
find_program(KQ_OPENSSL openssl REQUIRED)
set(KQ_TLS_DIR ${CMAKE_BINARY_DIR}/tls CACHE INTERNAL "")
add_custom_command(
    OUTPUT ${KQ_TLS_DIR}/kq_cert.pem ${KQ_TLS_DIR}/kq_key.pem
    COMMAND ${CMAKE_COMMAND} -E make_directory ${KQ_TLS_DIR}
    COMMAND ${KQ_OPENSSL} req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes
            -keyout ${KQ_TLS_DIR}/kq_key.pem -out ${KQ_TLS_DIR}/kq_cert.pem -days 3650
            -subj /CN=torvak-lobby-dev -addext subjectAltName=DNS:localhost,IP:127.0.0.1,IP:::1
    COMMAND chmod 600 ${KQ_TLS_DIR}/kq_key.pem
    COMMENT "Generating the development TLS certificate of the lobby server"
    VERBATIM)
add_custom_target(kq_dev_cert DEPENDS ${KQ_TLS_DIR}/kq_cert.pem ${KQ_TLS_DIR}/kq_key.pem)

# The link class replaced a header-only placeholder that the core still lists; its meta-object
# must be generated once, here, and not again in the core.
get_target_property(kq_core_sources kq_core SOURCES)
list(REMOVE_ITEM kq_core_sources net/lobby/lobby_link.h)
set_property(TARGET kq_core PROPERTY SOURCES ${kq_core_sources})

add_library(kq_link STATIC
    net/lobby/server_address.h
    net/lobby/server_address.cpp
    net/lobby/pinned_certificate.h
    net/lobby/pinned_certificate.cpp
    net/lobby/link_security.h
    net/lobby/link_security.cpp
    net/lobby/link_status.h
    net/lobby/link_status.cpp
    net/lobby/greeting.h
    net/lobby/greeting.cpp
    net/lobby/lobby_link.h
    net/lobby/lobby_link.cpp
)
target_link_libraries(kq_link PUBLIC kq_core kq_lineframe kq_catalogue PRIVATE kq_warnings)
set_source_files_properties(net/lobby/server_address.cpp PROPERTIES
    COMPILE_DEFINITIONS "KQ_DEFAULT_LOBBY_SERVER=\"${KQ_DEFAULT_LOBBY_SERVER}\"")
add_dependencies(kq_link kq_dev_cert)
qt_add_resources(kq_link kq_tls
    PREFIX /tls
    BASE ${KQ_TLS_DIR}
    FILES ${KQ_TLS_DIR}/kq_cert.pem)
