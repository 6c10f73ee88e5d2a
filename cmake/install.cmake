# What `make install` (cmake --install) puts where, below CMAKE_INSTALL_PREFIX:
#   bin/voxen
#   share/man/man1/voxen.1.gz, share/man/ja/man1/voxen.1.gz
#   share/bash-completion/completions/voxen
#   share/zsh/site-functions/_voxen (VOXEN_ZSH_COMPLETION_DIR)
#   share/doc/voxen/: README.md, README.ja.md, copyright, changelog.gz,
#                     samples/demo.dsk, samples/longnames.dsk
# Every file lands in the component "voxen", so one manifest lists them all.
include(GNUInstallDirs)
set(VOXEN_MAINTAINER "voxen developers <voxen@users.noreply.github.com>"
    CACHE STRING "The maintainer named in the change log and the Debian package")
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME voxen)

# zsh's own default for added functions; Debian's zsh reads
# share/zsh/vendor-completions, which the package build sets.
set(VOXEN_ZSH_COMPLETION_DIR "${CMAKE_INSTALL_DATADIR}/zsh/site-functions"
    CACHE STRING "Where the zsh completion function _voxen is installed")

install(TARGETS voxen RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Manual pages and the change log are installed compressed, as Debian wants
# them; man reads them either way. gzip -n keeps no time stamp, so the
# package is the same from the same sources.
find_program(VOXEN_GZIP gzip REQUIRED)
set(VOXEN_MAN_PAGES man/voxen.1 man/ja/voxen.1)
set(VOXEN_COMPRESSED "")
configure_file(packaging/changelog.in ${CMAKE_BINARY_DIR}/compressed/changelog @ONLY)
foreach(source ${VOXEN_MAN_PAGES} changelog)
  if(source STREQUAL changelog)
    set(input ${CMAKE_BINARY_DIR}/compressed/changelog)
    set(plain ${CMAKE_BINARY_DIR}/compressed/doc/changelog)
  else()
    set(input ${PROJECT_SOURCE_DIR}/${source})
    set(plain ${CMAKE_BINARY_DIR}/compressed/${source})
  endif()
  add_custom_command(OUTPUT ${plain}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${input} ${plain}
    COMMAND ${VOXEN_GZIP} -9nf ${plain}
    DEPENDS ${input} VERBATIM)
  list(APPEND VOXEN_COMPRESSED ${plain}.gz)
endforeach()
add_custom_target(voxen_compressed ALL DEPENDS ${VOXEN_COMPRESSED})

install(FILES ${CMAKE_BINARY_DIR}/compressed/man/voxen.1.gz
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_BINARY_DIR}/compressed/man/ja/voxen.1.gz
  DESTINATION ${CMAKE_INSTALL_MANDIR}/ja/man1)
install(FILES completion/voxen.bash RENAME voxen
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
install(FILES completion/_voxen DESTINATION ${VOXEN_ZSH_COMPLETION_DIR})
install(FILES README.md README.ja.md packaging/copyright
  ${CMAKE_BINARY_DIR}/compressed/doc/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES samples/demo.dsk samples/longnames.dsk DESTINATION ${CMAKE_INSTALL_DOCDIR}/samples)

# make uninstall: removes what the last install into this build's prefix
# wrote, by its manifest.
configure_file(cmake/uninstall.cmake.in ${CMAKE_BINARY_DIR}/uninstall.cmake @ONLY)
add_custom_target(uninstall COMMAND ${CMAKE_COMMAND} -P ${CMAKE_BINARY_DIR}/uninstall.cmake VERBATIM)
