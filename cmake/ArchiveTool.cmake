# tavrin-kelmire-archive: the command-line verifier and extractor of sealed backup archives,
# with its manual page. Built by `make`, installed beside the program and in the same package.
find_package(OpenSSL 3 REQUIRED COMPONENTS Crypto)

add_library(tavrin_archive STATIC
  src/archive/archive_crypto.cpp
  src/archive/json_reader.cpp
  src/archive/vault_archive.cpp
  src/archive/extract_names.cpp
  src/archive/passcode_input.cpp)
target_include_directories(tavrin_archive PUBLIC ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(tavrin_archive PUBLIC OpenSSL::Crypto)

add_executable(tavrin-kelmire-archive src/archive/main.cpp)
target_link_libraries(tavrin-kelmire-archive PRIVATE tavrin_archive)
target_compile_definitions(tavrin-kelmire-archive PRIVATE TAVRIN_VERSION="${PROJECT_VERSION}")
set_target_properties(tavrin-kelmire-archive PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

install(TARGETS tavrin-kelmire-archive RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# compressed as Debian wants manual pages: gzip -9n, no name and no time stamp
set(TAVRIN_ARCHIVE_MANPAGE ${CMAKE_SOURCE_DIR}/src/archive/tavrin-kelmire-archive.1)
set(TAVRIN_ARCHIVE_MANPAGE_GZ ${CMAKE_BINARY_DIR}/packaging/tavrin-kelmire-archive.1.gz)
add_custom_command(
  OUTPUT ${TAVRIN_ARCHIVE_MANPAGE_GZ}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
  COMMAND sh -c "gzip -9nc '${TAVRIN_ARCHIVE_MANPAGE}' > '${TAVRIN_ARCHIVE_MANPAGE_GZ}'"
  DEPENDS ${TAVRIN_ARCHIVE_MANPAGE}
  COMMENT "Compressing the archive tool's manual page"
  VERBATIM)
add_custom_target(archive-manpage ALL DEPENDS ${TAVRIN_ARCHIVE_MANPAGE_GZ})
install(FILES ${TAVRIN_ARCHIVE_MANPAGE_GZ} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
