# Warning and sanitizer flags for our own sources. JUCE's module sources are
# compiled inside the same targets, so the warnings are applied per source file.

set (NORTAVEL_WARNING_FLAGS
    -Wall -Wextra -Wpedantic -Wstrict-aliasing -Wuninitialized
    -Wunused-parameter -Wsign-compare -Wsign-conversion -Wunreachable-code
    -Wcast-align -Wno-implicit-fallthrough -Wno-maybe-uninitialized
    -Wno-ignored-qualifiers -Wswitch-enum
    -Wredundant-decls -Wno-strict-overflow -Wshadow
    -Woverloaded-virtual -Wreorder -Wzero-as-null-pointer-constant)

if (NORTAVEL_WARNINGS_AS_ERRORS)
    list (APPEND NORTAVEL_WARNING_FLAGS -Werror)
endif()

function (nortavel_apply_own_warnings sources)
    foreach (source IN LISTS sources)
        if (source MATCHES "\\.cpp$")
            set_property (SOURCE "${source}" APPEND PROPERTY COMPILE_OPTIONS ${NORTAVEL_WARNING_FLAGS})
        endif()
    endforeach()
endfunction()

# Applied to every target (JUCE included) so the instrumented runtime sees all code.
function (nortavel_apply_sanitizer target)
    if (NORTAVEL_SANITIZER STREQUAL "address")
        target_compile_options (${target} PUBLIC -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
        target_link_options (${target} PUBLIC -fsanitize=address,undefined)
    elseif (NORTAVEL_SANITIZER STREQUAL "thread")
        target_compile_options (${target} PUBLIC -fsanitize=thread -fno-omit-frame-pointer)
        target_link_options (${target} PUBLIC -fsanitize=thread)
    elseif (NOT NORTAVEL_SANITIZER STREQUAL "")
        message (FATAL_ERROR "Unknown NORTAVEL_SANITIZER '${NORTAVEL_SANITIZER}'")
    endif()
endfunction()
