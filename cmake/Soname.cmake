# kq_soname(<var> <library file>): the file name the system's loader knows a shared library by
# (its SONAME), for libraries the launcher opens on first use instead of linking.
function(kq_soname out library)
    execute_process(COMMAND objdump -p "${library}" OUTPUT_VARIABLE dump ERROR_QUIET RESULT_VARIABLE failed)
    string(REGEX MATCH "SONAME +([^ \n]+)" found "${dump}")
    if(failed OR NOT CMAKE_MATCH_1)
        message(FATAL_ERROR "cannot read the SONAME of ${library}")
    endif()
    set(${out} "${CMAKE_MATCH_1}" PARENT_SCOPE)
endfunction()

# kq_late_library(<target> <macro> <pkg-config prefix>): compiles <target> against a library's
# headers without linking it, and names its SONAME in the macro.
function(kq_late_library target macro prefix)
    set(file "")
    foreach(candidate IN LISTS ${prefix}_LINK_LIBRARIES)
        if(candidate MATCHES "\\.so")
            set(file "${candidate}")
            break()
        endif()
    endforeach()
    if(NOT file)
        message(FATAL_ERROR "no shared library found for ${prefix}")
    endif()
    kq_soname(soname "${file}")
    target_include_directories(${target} PRIVATE ${${prefix}_INCLUDE_DIRS})
    target_compile_definitions(${target} PRIVATE ${macro}="${soname}")
endfunction()
