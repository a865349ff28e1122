# The Debian package tarvik_<version>_amd64.deb: what `cmake --build --preset linux --target package` builds.
# Install rules for the program, its desktop entry, icons, AppStream metainfo, man page and Debian documents,
# and CPack's DEB generator settings. Include after the tarvik target exists.

include(GNUInstallDirs)

# The day this version is released: the AppStream release, the man page's date and the Debian changelog entry.
# Change it together with the version in project().
set(TARVIK_RELEASE_DATE "2026-12-16")
set(TARVIK_COPYRIGHT_YEARS "2026")
set(TARVIK_VENDOR "Tarvik developers")
set(TARVIK_MAINTAINER "Tarvik developers <maintainers@tarvik.invalid>" CACHE STRING
    "Maintainer of the Debian package, as \"Name <address>\"")
set(TARVIK_HOMEPAGE "https://tarvik.invalid" CACHE STRING "The project's home page, named by the package")
# The Debian revision of this upstream version: the package is built from the project's own tree, but carries
# a revision so that a rebuilt package of the same version can replace the first one.
set(TARVIK_DEBIAN_REVISION 1)
set(TARVIK_DEBIAN_VERSION "${PROJECT_VERSION}-${TARVIK_DEBIAN_REVISION}")
# The component id of the desktop entry and the AppStream metainfo (reverse-DNS; both file names follow it).
set(TARVIK_APP_ID "org.tarvik.tarvik")

find_program(TARVIK_RSVG_CONVERT rsvg-convert REQUIRED)
find_program(TARVIK_GZIP gzip REQUIRED)
find_program(TARVIK_DATE date REQUIRED)

# Debian changelogs carry RFC 2822 dates.
execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C TZ=UTC ${TARVIK_DATE} -R -d "${TARVIK_RELEASE_DATE} 00:00:00"
    OUTPUT_VARIABLE TARVIK_RELEASE_DATE_RFC2822 OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)

set(TARVIK_PACKAGE_SOURCE "${PROJECT_SOURCE_DIR}/packaging/linux")
set(TARVIK_PACKAGE_STAGE "${PROJECT_BINARY_DIR}/package-files")

configure_file("${TARVIK_PACKAGE_SOURCE}/${TARVIK_APP_ID}.metainfo.xml.in"
    "${TARVIK_PACKAGE_STAGE}/${TARVIK_APP_ID}.metainfo.xml" @ONLY)
configure_file("${TARVIK_PACKAGE_SOURCE}/copyright.in" "${TARVIK_PACKAGE_STAGE}/copyright" @ONLY)
configure_file("${TARVIK_PACKAGE_SOURCE}/tarvik.1.in" "${TARVIK_PACKAGE_STAGE}/tarvik.1" @ONLY)
configure_file("${TARVIK_PACKAGE_SOURCE}/changelog.Debian.in" "${TARVIK_PACKAGE_STAGE}/changelog.Debian" @ONLY)

# Compressed without a name or time stamp (-n), so that the same sources give the same package.
set(TARVIK_PACKAGE_GZIPPED)
foreach(document tarvik.1 changelog.Debian)
    add_custom_command(OUTPUT "${TARVIK_PACKAGE_STAGE}/${document}.gz"
        COMMAND ${TARVIK_GZIP} -9n -c "${TARVIK_PACKAGE_STAGE}/${document}" > "${TARVIK_PACKAGE_STAGE}/${document}.gz"
        DEPENDS "${TARVIK_PACKAGE_STAGE}/${document}"
        COMMENT "Compressing ${document}"
        VERBATIM)
    list(APPEND TARVIK_PACKAGE_GZIPPED "${TARVIK_PACKAGE_STAGE}/${document}.gz")
endforeach()

# The icon in the sizes desktops ask the hicolor theme for, drawn from the one committed SVG.
set(TARVIK_ICON_SIZES 16 22 24 32 48 64 128 256)
set(TARVIK_ICON_SOURCE "${PROJECT_SOURCE_DIR}/assets/tarvik.svg")
set(TARVIK_ICONS)
foreach(size ${TARVIK_ICON_SIZES})
    set(icon "${TARVIK_PACKAGE_STAGE}/icons/${size}x${size}/tarvik.png")
    add_custom_command(OUTPUT "${icon}"
        COMMAND ${CMAKE_COMMAND} -E make_directory "${TARVIK_PACKAGE_STAGE}/icons/${size}x${size}"
        COMMAND ${TARVIK_RSVG_CONVERT} --width ${size} --height ${size} --format png --output "${icon}"
            "${TARVIK_ICON_SOURCE}"
        DEPENDS "${TARVIK_ICON_SOURCE}"
        COMMENT "Drawing the ${size}x${size} icon"
        VERBATIM)
    list(APPEND TARVIK_ICONS "${icon}")
    install(FILES "${icon}" DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps")
endforeach()
add_custom_target(tarvik_package_files ALL DEPENDS ${TARVIK_ICONS} ${TARVIK_PACKAGE_GZIPPED})

install(TARGETS tarvik RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
install(FILES "${TARVIK_ICON_SOURCE}" DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps")
install(FILES "${TARVIK_PACKAGE_SOURCE}/${TARVIK_APP_ID}.desktop" DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
install(FILES "${TARVIK_PACKAGE_STAGE}/${TARVIK_APP_ID}.metainfo.xml" DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")
install(FILES "${TARVIK_PACKAGE_STAGE}/tarvik.1.gz" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
install(FILES "${TARVIK_PACKAGE_STAGE}/copyright" "${TARVIK_PACKAGE_STAGE}/changelog.Debian.gz"
    DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/tarvik")
install(FILES "${TARVIK_PACKAGE_SOURCE}/lintian-overrides" DESTINATION "${CMAKE_INSTALL_DATADIR}/lintian/overrides"
    RENAME tarvik)
# Stripping keeps the compiler's .comment section, which no one reads at run time.
install(CODE "if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/tarvik\" COMMAND_ERROR_IS_FATAL ANY)
endif()")

# lintian: no errors or warnings. The one warning the package would get, initial-upload-closes-no-bugs, is
# overridden in packaging/linux/lintian-overrides (it asks for a Debian bug that a package published outside
# Debian's archive has none of). One informational tag remains: hardening-no-fortify-functions, as the
# project's objects are built without _FORTIFY_SOURCE.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarvik)
set(CPACK_PACKAGE_VENDOR "${TARVIK_VENDOR}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME "tarvik_${PROJECT_VERSION}_amd64.deb")
set(CPACK_DEBIAN_PACKAGE_RELEASE "${TARVIK_DEBIAN_REVISION}")
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TARVIK_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${TARVIK_HOMEPAGE}")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "keeps every microphone muted unless a hotkey opens it")
# CPack puts the summary in the first line and this text below it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Tarvik mutes every microphone (PulseAudio or PipeWire source) when it
starts and keeps them muted. A global hotkey opens them and the next press
closes them again; in push-to-talk mode they are open only while a key is
held. The state shows in a small window, the tray icon's colour, an
on-screen display and optional beeps. Needs an X11 desktop session.")
# The libraries the binary links come from dpkg-shlibdeps. Qt loads its X11 platform plugin at run time, which
# no link shows; the status texts' coloured discs are emoji that need a colour emoji font.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-color-emoji")
include(CPack)
