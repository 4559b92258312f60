# What `cmake --install` puts where, and the Debian package `make package` builds with CPack.
#
#   bin/ferrowane, bin/ferrowane-script, bin/ferrowane-scene, bin/ferrowane-fx, bin/ferrowane-farm
#   share/ferrowane/resources, share/ferrowane/demo     found from the program's own folder
#   share/man/man1/*.1                                  made from each program's --help
#   share/bash-completion/completions/*
#   share/doc/ferrowane/README.md
#
# Nothing installed names the prefix, so the tree can be moved as a whole.
include(GNUInstallDirs)

set(FERROWANE_INSTALLED_PROGRAMS ferrowane ferrowane-script ferrowane-scene ferrowane-fx
    ferrowane-farm)
install(TARGETS ${FERROWANE_INSTALLED_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The programs look for their data in ../share/ferrowane from their own folder.
install(DIRECTORY ${CMAKE_SOURCE_DIR}/data/resources ${CMAKE_SOURCE_DIR}/data/demo
        DESTINATION ${CMAKE_INSTALL_DATADIR}/ferrowane)
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
foreach(program ${FERROWANE_INSTALLED_PROGRAMS})
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/bash-completion/ferrowane
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME ${program})
endforeach()

# Manual pages: each program's --help, with the sections of packaging/man/<program>.h2m.
# Not in the sanitizer and fuzzing builds, whose programs are for tests, not for installing.
find_program(HELP2MAN_PROGRAM help2man)
if(HELP2MAN_PROGRAM AND NOT FERROWANE_SANITIZE AND NOT FERROWANE_FUZZ)
  set(pages "")
  foreach(program ${FERROWANE_INSTALLED_PROGRAMS})
    set(page ${CMAKE_BINARY_DIR}/man/${program}.1)
    set(include ${CMAKE_SOURCE_DIR}/packaging/man/${program}.h2m)
    add_custom_command(OUTPUT ${page}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
      COMMAND ${HELP2MAN_PROGRAM} --no-info --section=1 "--source=Ferrowane ${PROJECT_VERSION}"
              --include=${include} --output=${page} $<TARGET_FILE:${program}>
      DEPENDS ${program} ${include}
      COMMENT "Manual page of ${program}"
      VERBATIM)
    list(APPEND pages ${page})
  endforeach()
  add_custom_target(man ALL DEPENDS ${pages})
  install(FILES ${pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
  message(STATUS "help2man not found: no manual pages (scripts/install-deps.sh installs it)")
endif()

# The Debian package: the libraries the programs link are found by dpkg-shlibdeps; what they
# load or read at run time is declared here (the OpenGL and EGL loaders that libepoxy opens and
# Mesa's drivers behind them, headless or not; the fonts the overlay and the text FX use).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ferrowane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Ferrowane developers <ferrowane@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "player for recorded live-visuals performances, on screen or into video files")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libgl1, libegl1, libgl1-mesa-dri, libegl-mesa0, fonts-liberation, fontconfig")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "ffmpeg")
set(CPACK_STRIP_FILES ON)
include(CPack)
