# What `cmake --install` puts where, and the Debian package made from the same rules.
# The program is self-contained: the page, its faces and the window icon are inside the
# executable, so nothing below refers back to the build or source tree at run time.

set(TAVRIN_RESOURCES ${CMAKE_SOURCE_DIR}/src/resources)
set(TAVRIN_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/tavrin-kelmire)

install(TARGETS tavrin-kelmire RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Desktop menus find the program by its desktop entry; the entry, the icon and the AppStream
# record are all named after the application identifier so that software centres tie them up.
install(FILES ${TAVRIN_RESOURCES}/${TAVRIN_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${TAVRIN_RESOURCES}/${TAVRIN_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
foreach(size IN LISTS ICON_SIZES)
  install(FILES ${ICON_DIR}/tavrin-kelmire-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME ${TAVRIN_APP_ID}.png)
endforeach()
install(FILES ${ICON_SVG}
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        RENAME ${TAVRIN_APP_ID}.svg)

# Debian wants the manual page and the change log compressed with gzip -9n (no name, no time
# stamp, so the package builds the same bytes every time).
set(TAVRIN_MANPAGE_GZ ${CMAKE_BINARY_DIR}/packaging/tavrin-kelmire.1.gz)
set(TAVRIN_CHANGELOG_GZ ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
add_custom_command(
  OUTPUT ${TAVRIN_MANPAGE_GZ} ${TAVRIN_CHANGELOG_GZ}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
  COMMAND sh -c "gzip -9nc '${TAVRIN_RESOURCES}/tavrin-kelmire.1' > '${TAVRIN_MANPAGE_GZ}'"
  COMMAND sh -c "gzip -9nc '${TAVRIN_RESOURCES}/changelog' > '${TAVRIN_CHANGELOG_GZ}'"
  DEPENDS ${TAVRIN_RESOURCES}/tavrin-kelmire.1 ${TAVRIN_RESOURCES}/changelog
  COMMENT "Compressing the manual page and the change log"
  VERBATIM)
add_custom_target(packaging-docs ALL DEPENDS ${TAVRIN_MANPAGE_GZ} ${TAVRIN_CHANGELOG_GZ})
install(FILES ${TAVRIN_MANPAGE_GZ} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${TAVRIN_RESOURCES}/copyright ${TAVRIN_CHANGELOG_GZ} DESTINATION ${TAVRIN_DOC_DIR})

# ---- the Debian package (make package) -----------------------------------------------------
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tavrin-kelmire)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR tavrinkelmire)
set(CPACK_PACKAGE_CONTACT "Tavrin Kelmire maintainers <maintainers@tavrinkelmire.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "private offline vault for passwords, notes and files")
set(CPACK_PACKAGE_DESCRIPTION
  "Tavrin Kelmire keeps credentials, text notes, files and images in named
vaults, each sealed by its own master passcode. Every item is sealed with
AES-256-GCM under a key derived from the passcode with PBKDF2-HMAC-SHA-256.
Nothing leaves the computer: there is no server, no account and no
synchronisation.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends is worked out by dpkg-shlibdeps from the libraries the program links, so it cannot
# drift from the build.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The bundled faces carry no emoji: without a colour emoji face on the system, emoji in names and
# notes show as empty boxes.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS fonts-noto-color-emoji)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

include(CPack)
