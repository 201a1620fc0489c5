# Installing Parlo as a desktop application, and the Debian package built from that install.
include(GNUInstallDirs)

# The desktop entry and the icon are named after the application's identifier, written once in
# AppIdentity.h.
file(STRINGS ${PROJECT_SOURCE_DIR}/core/identity/AppIdentity.h PARLO_APP_ID_LINE
     REGEX "bundleIdentifier = \"[^\"]+\"")
string(REGEX REPLACE ".*bundleIdentifier = \"([^\"]+)\".*" "\\1" PARLO_APP_ID "${PARLO_APP_ID_LINE}")
if(NOT PARLO_APP_ID MATCHES "^[a-z]+(\\.[a-z]+)+$")
  message(FATAL_ERROR "No application identifier in core/identity/AppIdentity.h")
endif()
set(PARLO_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/parlo)
set(PARLO_DATA_DIR ${CMAKE_INSTALL_DATAROOTDIR}/parlo)

# The icon, drawn at build time by the same code that draws the status item.
add_subdirectory(tools/icon)
set(PARLO_ICON_SIZES 16 24 32 48 64 128 256)
set(icon_dir ${PROJECT_BINARY_DIR}/icons/hicolor)
set(icon_files ${icon_dir}/scalable/apps/${PARLO_APP_ID}.svg)
# The still status icons as symbolic icons, which a StatusNotifierItem host draws in its panel's colours.
foreach(state "" -lock -done -warning)
  list(APPEND icon_files ${icon_dir}/symbolic/apps/${PARLO_APP_ID}${state}-symbolic.svg)
endforeach()
foreach(size ${PARLO_ICON_SIZES})
  list(APPEND icon_files ${icon_dir}/${size}x${size}/apps/${PARLO_APP_ID}.png)
endforeach()
add_custom_command(OUTPUT ${icon_files}
  COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
          $<TARGET_FILE:parlo_icon> ${icon_dir} ${PARLO_APP_ID} ${PARLO_ICON_SIZES}
  DEPENDS parlo_icon
  COMMENT "Drawing the application icon")
add_custom_target(parlo_icons ALL DEPENDS ${icon_files})

configure_file(data/parlo.desktop.in ${PROJECT_BINARY_DIR}/data/${PARLO_APP_ID}.desktop @ONLY)
configure_file(data/parlo.metainfo.xml.in ${PROJECT_BINARY_DIR}/data/${PARLO_APP_ID}.metainfo.xml @ONLY)

install(TARGETS parlo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS parlo_main LIBRARY DESTINATION ${PARLO_PROGRAM_LIBRARY_DIR})
install(FILES ${PROJECT_BINARY_DIR}/data/${PARLO_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications)
install(FILES ${PROJECT_BINARY_DIR}/data/${PARLO_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/metainfo)
install(DIRECTORY ${icon_dir} DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons)
# The README is also the help page that the Accessibility and microphone settings open; the pages
# and pictures it links go beside it.
install(FILES README.md DESTINATION ${PARLO_DOC_DIR})
install(DIRECTORY docs/ DESTINATION ${PARLO_DOC_DIR}/docs FILES_MATCHING PATTERN "*.md" PATTERN "*.png")
install(PROGRAMS scripts/install-whisper.sh DESTINATION ${PARLO_DATA_DIR})
install(FILES data/phantom-phrases.txt DESTINATION ${PARLO_DATA_DIR})
# The manual page is compressed as Debian keeps them; `man` reads either.
find_program(PARLO_GZIP gzip REQUIRED)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/data/parlo.1.gz
  COMMAND ${PARLO_GZIP} -9 -n -c ${PROJECT_SOURCE_DIR}/data/parlo.1 > ${PROJECT_BINARY_DIR}/data/parlo.1.gz
  DEPENDS ${PROJECT_SOURCE_DIR}/data/parlo.1)
add_custom_target(parlo_manual ALL DEPENDS ${PROJECT_BINARY_DIR}/data/parlo.1.gz)
install(FILES ${PROJECT_BINARY_DIR}/data/parlo.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES data/parlo.bash-completion DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions
        RENAME parlo)

set(CPACK_PACKAGE_NAME parlo)
set(CPACK_PACKAGE_VENDOR "Parlo")
set(PARLO_PACKAGE_MAINTAINER "Parlo developers <parlo@localhost>" CACHE STRING
    "The Maintainer field of the Debian package")
set(CPACK_PACKAGE_CONTACT "${PARLO_PACKAGE_MAINTAINER}")
if(PARLO_HOMEPAGE_URL)
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${PARLO_HOMEPAGE_URL}")
endif()
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Push-to-talk voice dictation for the desktop")
set(CPACK_PACKAGE_DESCRIPTION
    "Hold a hotkey, speak and let go: Parlo turns the speech into text on this machine with the\n"
    "whisper.cpp engine and pastes it where the text cursor is. The engine is not packaged: run\n"
    "/usr/share/parlo/install-whisper.sh once to build it.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "pulseaudio | pipewire-pulse, at-spi2-core")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "xdg-utils")
include(CPack)
