# nlohmann-json is header-only. Natively its CMake package serves; for the Windows build only the nlohmann
# folder may be exposed, since /usr/include also holds glibc's headers, which must never reach mingw-w64.
if(WIN32)
    set(TARVIK_JSON_INCLUDE "${CMAKE_BINARY_DIR}/json-include")
    file(MAKE_DIRECTORY "${TARVIK_JSON_INCLUDE}")
    file(CREATE_LINK /usr/include/nlohmann "${TARVIK_JSON_INCLUDE}/nlohmann" SYMBOLIC)
    add_library(tarvik_json INTERFACE)
    target_include_directories(tarvik_json SYSTEM INTERFACE "${TARVIK_JSON_INCLUDE}")
else()
    find_package(nlohmann_json 3.10 REQUIRED)
    add_library(tarvik_json INTERFACE)
    target_link_libraries(tarvik_json INTERFACE nlohmann_json::nlohmann_json)
endif()

# GoogleTest: Debian's prebuilt libgtest natively; built from /usr/src/googletest with the cross compiler.
if(WIN32)
    set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
    add_subdirectory(/usr/src/googletest "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL)
    # GoogleTest 1.12 defines the GTest:: aliases itself; older sources do not.
    if(NOT TARGET GTest::gtest)
        add_library(GTest::gtest ALIAS gtest)
        add_library(GTest::gtest_main ALIAS gtest_main)
    endif()
else()
    find_package(GTest REQUIRED)
endif()
include(GoogleTest)
