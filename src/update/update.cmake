# The updater: release feed, download, verification, archive extraction and installation.
pkg_check_modules(LIBARCHIVE REQUIRED IMPORTED_TARGET libarchive)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)

# The release public key (64 hexadecimal digits) that patches must be signed with. Empty: a
# patch is checked by its SHA-256 digest alone.
set(KQ_RELEASE_PUBLIC_KEY "" CACHE STRING "Ed25519 public key (hex) that release patches are signed with")
if(NOT KQ_RELEASE_PUBLIC_KEY STREQUAL "" AND NOT KQ_RELEASE_PUBLIC_KEY MATCHES "^[0-9a-fA-F]{64}$")
    message(FATAL_ERROR "KQ_RELEASE_PUBLIC_KEY must be 64 hexadecimal digits")
endif()

# The key sits alone in its own library: a test launcher links its own definition instead.
add_library(kq_release_key STATIC ${CMAKE_CURRENT_LIST_DIR}/release_key.cpp)
target_compile_definitions(kq_release_key PRIVATE KQ_RELEASE_PUBLIC_KEY="${KQ_RELEASE_PUBLIC_KEY}")
target_include_directories(kq_release_key PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(kq_release_key PUBLIC Qt6::Core PRIVATE kq_warnings)

add_library(kq_update STATIC
    ${CMAKE_CURRENT_LIST_DIR}/update_texts.h
    ${CMAKE_CURRENT_LIST_DIR}/release_version.h ${CMAKE_CURRENT_LIST_DIR}/release_version.cpp
    ${CMAKE_CURRENT_LIST_DIR}/release_feed.h ${CMAKE_CURRENT_LIST_DIR}/release_feed.cpp
    ${CMAKE_CURRENT_LIST_DIR}/web_get.h ${CMAKE_CURRENT_LIST_DIR}/web_get.cpp
    ${CMAKE_CURRENT_LIST_DIR}/patch_signature.h ${CMAKE_CURRENT_LIST_DIR}/patch_signature.cpp
    ${CMAKE_CURRENT_LIST_DIR}/archive_extract.h ${CMAKE_CURRENT_LIST_DIR}/archive_extract.cpp
    ${CMAKE_CURRENT_LIST_DIR}/patch_install.h ${CMAKE_CURRENT_LIST_DIR}/patch_install.cpp
    ${CMAKE_CURRENT_LIST_DIR}/update_jobs.h ${CMAKE_CURRENT_LIST_DIR}/update_jobs.cpp
    ${CMAKE_CURRENT_LIST_DIR}/updater.h ${CMAKE_CURRENT_LIST_DIR}/updater.cpp
)
target_link_libraries(kq_update PUBLIC kq_core Qt6::Network kq_release_key PRIVATE kq_warnings)
# libarchive and libsodium are opened when an update needs them, not at the launcher's start.
kq_late_library(kq_update KQ_LIBARCHIVE_SONAME LIBARCHIVE)
kq_late_library(kq_update KQ_LIBSODIUM_SONAME SODIUM)

# The release tooling's signer (see docs/releasing.md).
add_executable(kq-sign-release ${CMAKE_CURRENT_LIST_DIR}/sign_release_main.cpp)
target_link_libraries(kq-sign-release PRIVATE kq_update kq_warnings)
