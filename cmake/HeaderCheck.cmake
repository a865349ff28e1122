# tarvik_add_header_check(<target> BASE_DIR <dir> HEADERS <header>... LINK <target>...)
#
# Compiles every header on its own: one generated .cpp per header that includes only it, built as an OBJECT
# library in the default build. A header that leans on something its includers happened to include first
# then breaks the build instead of a later, unrelated change. LINK names the targets whose include folders,
# definitions and dependencies the headers need.
function(tarvik_add_header_check target)
    cmake_parse_arguments(PARSE_ARGV 1 CHECK "" "BASE_DIR" "HEADERS;LINK")
    set(sources)
    foreach(header IN LISTS CHECK_HEADERS)
        file(RELATIVE_PATH relative "${CHECK_BASE_DIR}" "${header}")
        string(MAKE_C_IDENTIFIER "${relative}" name)
        set(source "${CMAKE_CURRENT_BINARY_DIR}/${target}/${name}.cpp")
        # Rewritten only when the text changes, so a new configure rebuilds nothing.
        file(CONFIGURE OUTPUT "${source}" CONTENT "#include \"${relative}\"\n" @ONLY)
        list(APPEND sources "${source}")
    endforeach()
    add_library(${target} OBJECT ${sources})
    target_link_libraries(${target} PRIVATE ${CHECK_LINK})
    tarvik_warnings(${target})
endfunction()
