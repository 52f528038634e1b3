# What 'cmake --install' puts beside the two programs (their own install rules live with their
# targets): demo songs, manuals, the desktop entry, the mime type and the bash completion.
# quandor-tool.1 is made at build time from the tool's own --help texts, so it cannot drift
# from them; quandor-song.5 likewise from the text-form section of songs/README.md.
find_package(Python3 COMPONENTS Interpreter)

install(DIRECTORY ${PROJECT_SOURCE_DIR}/songs/
        DESTINATION ${CMAKE_INSTALL_DATADIR}/quandor/songs
        FILES_MATCHING PATTERN "*.sng")

install(FILES ${PROJECT_SOURCE_DIR}/docs/quandor.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

if(Python3_Interpreter_FOUND)
  set(QUANDOR_TOOL_MANUAL ${PROJECT_BINARY_DIR}/quandor-tool.1)
  add_custom_command(
    OUTPUT ${QUANDOR_TOOL_MANUAL}
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/scripts/gen_manpage.py
            $<TARGET_FILE:quandor-tool> ${PROJECT_SOURCE_DIR}/docs/quandor-tool.1.in
            ${QUANDOR_TOOL_MANUAL} ${PROJECT_VERSION}
    DEPENDS quandor-tool ${PROJECT_SOURCE_DIR}/scripts/gen_manpage.py
            ${PROJECT_SOURCE_DIR}/docs/quandor-tool.1.in
    COMMENT "Generating quandor-tool.1 from the tool's help texts"
    VERBATIM)
  # quandor-song.5 is the text-form section of songs/README.md, so the two cannot differ.
  set(QUANDOR_SONG_MANUAL ${PROJECT_BINARY_DIR}/quandor-song.5)
  add_custom_command(
    OUTPUT ${QUANDOR_SONG_MANUAL}
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/scripts/gen_songpage.py
            ${PROJECT_SOURCE_DIR}/songs/README.md ${QUANDOR_SONG_MANUAL} ${PROJECT_VERSION}
    DEPENDS ${PROJECT_SOURCE_DIR}/scripts/gen_songpage.py ${PROJECT_SOURCE_DIR}/songs/README.md
    COMMENT "Generating quandor-song.5 from songs/README.md"
    VERBATIM)
  add_custom_target(quandor_manuals ALL DEPENDS ${QUANDOR_TOOL_MANUAL} ${QUANDOR_SONG_MANUAL})
  install(FILES ${QUANDOR_TOOL_MANUAL} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${QUANDOR_SONG_MANUAL} DESTINATION ${CMAKE_INSTALL_MANDIR}/man5)
else()
  message(WARNING "python3 not found: quandor-tool.1 and quandor-song.5 are neither built nor installed")
endif()

install(FILES ${PROJECT_SOURCE_DIR}/data/quandor.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/data/quandor-mime.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages RENAME quandor.xml)
install(FILES ${PROJECT_SOURCE_DIR}/data/quandor-tool.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME quandor-tool)

# libquandor: the header, the shared and static libraries, quandor.pc for pkg-config and the
# CMake package (find_package(quandor), target quandor::quandor). The .pc file finds its
# prefix relative to itself, so the tree may be installed under any prefix.
include(CMakePackageConfigHelpers)
install(TARGETS quandor_shared quandor_static EXPORT quandorTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/quandor/quandor.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/quandor)
install(EXPORT quandorTargets NAMESPACE quandor::
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/quandor)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/quandorConfig.cmake.in
  ${PROJECT_BINARY_DIR}/quandorConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/quandor)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/quandorConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/quandorConfig.cmake
        ${PROJECT_BINARY_DIR}/quandorConfigVersion.cmake
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/quandor)
file(RELATIVE_PATH QUANDOR_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
configure_file(${PROJECT_SOURCE_DIR}/cmake/quandor.pc.in ${PROJECT_BINARY_DIR}/quandor.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/quandor.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
