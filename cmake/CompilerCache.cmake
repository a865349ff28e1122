# Compiles through ccache when it is installed, in every preset: a rebuild after a small change, or the same
# sources in a fresh build folder, compile only what changed. A launcher chosen already (on the command line,
# in the cache or through the environment variable CMAKE_<LANG>_COMPILER_LAUNCHER) is kept, and so are the
# cache's own settings in the environment (CCACHE_DIR, CCACHE_BASEDIR, ...).
if(NOT CMAKE_CXX_COMPILER_LAUNCHER AND NOT DEFINED ENV{CMAKE_CXX_COMPILER_LAUNCHER})
    find_program(TARVIK_CCACHE ccache)
    if(TARVIK_CCACHE)
        set(CMAKE_CXX_COMPILER_LAUNCHER "${TARVIK_CCACHE}")
        # GoogleTest, built from its sources for Windows, may compile C as well.
        set(CMAKE_C_COMPILER_LAUNCHER "${TARVIK_CCACHE}")
    endif()
endif()
