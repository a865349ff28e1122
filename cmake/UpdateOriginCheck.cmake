# tarvik_check_update_origin(<url>): stops the configuration unless <url> is an https origin (scheme, host
# and optional port; no path, no trailing slash). Updates are code the program starts, so they never travel
# over plain HTTP, not even for a test build.
# As a script: cmake -DURL=<url> -P UpdateOriginCheck.cmake
function(tarvik_check_update_origin url)
    if(NOT url MATCHES "^https://[A-Za-z0-9.-]+(:[0-9]+)?$")
        message(FATAL_ERROR "UPDATE_BASE_URL must be an https origin such as https://updates.example.org "
            "(no path, no trailing slash), not \"${url}\"")
    endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE AND DEFINED URL)
    tarvik_check_update_origin("${URL}")
endif()
