# TARVIK_SANITIZE=address builds everything of ours with AddressSanitizer, LeakSanitizer and the undefined
# behaviour checks (any undefined behaviour ends the process); TARVIK_SANITIZE=thread with ThreadSanitizer.
# The libraries we link (Qt, libpulse, libcurl, GoogleTest) stay as the system built them; the suppression files
# in tests/sanitizers name what they report and why that is not ours.
set(TARVIK_SANITIZE "" CACHE STRING "Build with sanitizers: empty, address (with undefined) or thread")
set_property(CACHE TARVIK_SANITIZE PROPERTY STRINGS "" address thread)

if(TARVIK_SANITIZE STREQUAL "address")
    set(TARVIK_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=undefined)
elseif(TARVIK_SANITIZE STREQUAL "thread")
    set(TARVIK_SANITIZER_FLAGS -fsanitize=thread)
elseif(NOT TARVIK_SANITIZE STREQUAL "")
    message(FATAL_ERROR "TARVIK_SANITIZE must be empty, address or thread, not '${TARVIK_SANITIZE}'")
endif()

if(TARVIK_SANITIZER_FLAGS)
    if(WIN32)
        message(FATAL_ERROR "The sanitizer builds are Linux builds")
    endif()
    # -O1 keeps the instrumented tests fast enough while every frame still shows in a report.
    add_compile_options(${TARVIK_SANITIZER_FLAGS} -fno-omit-frame-pointer -O1 -g)
    add_link_options(${TARVIK_SANITIZER_FLAGS})
endif()
