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

# tarvik_check_update_publisher(<url> <publisher> <pins>): stops the configuration of a build that starts
# downloaded installers unless it names their publisher and, for an origin that can be reached, pins that
# publisher's signing certificate. A name alone is what anyone can buy a certificate for. Each pin is 64 hex
# digits (colons allowed), the pins separated by commas, semicolons or blanks. Only an origin that never
# reaches anybody (the default under .invalid) or a test service on localhost may go without pins.
# As a script: cmake -DURL=<url> -DPUBLISHER=<name> -DPINS=<pins> -P UpdateOriginCheck.cmake
function(tarvik_check_update_publisher url publisher pins)
    string(STRIP "${publisher}" stripped)
    if(stripped STREQUAL "")
        message(FATAL_ERROR "UPDATE_PUBLISHER must name the publisher whose signature an installer carries "
            "(the common name of the signing certificate's subject); it may not be empty")
    endif()
    string(REPLACE ":" "" pin_text "${pins}")
    string(REGEX REPLACE "[,; \t\r\n]+" ";" pin_list "${pin_text}")
    list(REMOVE_ITEM pin_list "")
    foreach(pin IN LISTS pin_list)
        if(NOT pin MATCHES "^[0-9A-Fa-f]+$")
            message(FATAL_ERROR "UPDATE_PUBLISHER_SHA256: \"${pin}\" is not a SHA-256 in hex")
        endif()
        string(LENGTH "${pin}" digits)
        if(NOT digits EQUAL 64)
            message(FATAL_ERROR "UPDATE_PUBLISHER_SHA256: \"${pin}\" has ${digits} hex digits, not the 64 of a SHA-256")
        endif()
    endforeach()
    string(REGEX REPLACE "^https://([^:/]+).*$" "\\1" host "${url}")
    string(TOLOWER "${host}" host)
    if(pin_list STREQUAL "" AND NOT host MATCHES "(^|\\.)invalid$" AND NOT host STREQUAL "localhost")
        message(FATAL_ERROR "UPDATE_PUBLISHER_SHA256 must pin the signing certificate for ${url}: the "
            "SHA-256 of its public key (SPKI) or of the certificate (its thumbprint), one or more, "
            "comma-separated. A certificate for the name \"${publisher}\" can be bought by anyone; see the "
            "README, \"The update service\"")
    endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE AND DEFINED URL)
    tarvik_check_update_origin("${URL}")
    if(DEFINED PUBLISHER)
        tarvik_check_update_publisher("${URL}" "${PUBLISHER}" "${PINS}")
    endif()
endif()
