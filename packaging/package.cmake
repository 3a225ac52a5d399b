# What an install puts where (programs, compressed manual pages, bash completion, the hot-folder
# service, the Debian documentation files) and the Debian package CPack makes of it:
# cpack -G DEB in a build tree writes veldor_VERSION_ARCH.deb.
set(packaging ${CMAKE_SOURCE_DIR}/packaging)
set(staged ${CMAKE_BINARY_DIR}/packaging)

# The manual pages take the version from project(), and are installed compressed as Debian
# installs them; so is the changelog.
set(compressed)
foreach(page veldor.1 veldor-convert.1)
  configure_file(${CMAKE_SOURCE_DIR}/doc/${page} ${staged}/${page} @ONLY)
  list(APPEND compressed ${page})
endforeach()
configure_file(${packaging}/changelog.Debian ${staged}/changelog.Debian COPYONLY)
list(APPEND compressed changelog.Debian)
set(gzipped)
foreach(file IN LISTS compressed)
  add_custom_command(OUTPUT ${staged}/${file}.gz
                     COMMAND gzip -9nf --keep ${staged}/${file}
                     DEPENDS ${staged}/${file} VERBATIM)
  list(APPEND gzipped ${staged}/${file}.gz)
endforeach()
add_custom_target(veldor_packaging_files ALL DEPENDS ${gzipped})

install(TARGETS veldor veldor-convert RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${staged}/veldor.1.gz ${staged}/veldor-convert.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
foreach(program veldor veldor-convert)
  install(FILES ${packaging}/bash-completion/veldor
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME ${program})
endforeach()
# The unit names the installed veldor-convert, so it is written at install time under the
# prefix of that install (/usr in the package).
install(CODE "
  set(VELDOR_BINDIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
  configure_file(\"${packaging}/veldor-convert-watch@.service.in\"
                 \"${staged}/veldor-convert-watch@.service\" @ONLY)")
install(FILES ${staged}/veldor-convert-watch@.service DESTINATION lib/systemd/system)
install(FILES ${packaging}/copyright ${staged}/changelog.Debian.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${packaging}/watch.conf DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME veldor)
set(CPACK_PACKAGE_VENDOR "The veldor developers")
set(CPACK_PACKAGE_CONTACT "The veldor developers <maintainers@veldor.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "prepare plain ASCII story files for the HRX newsroom editorial system")
set(CPACK_PACKAGE_DESCRIPTION
    "veldor is a full-screen text-mode program that converts one story at a
time: line breaks become blanks, paragraph starts a configurable marker,
the writer's desk, slug and initials go in front, and quotes, dashes and
control bytes follow fixed rules. veldor-convert runs the same conversion
for scripts, for many files at once and for hot folders; the service
veldor-convert-watch@NAME watches the hot folder of one desk.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_PREFIX /usr)
# The install runs with the package's prefix and a staging DESTDIR, so the unit names /usr/bin.
set(CPACK_SET_DESTDIR ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries come from what the programs link (dpkg-shlibdeps); useradd makes the user.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS passwd)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${packaging}/debian/postinst ${packaging}/debian/prerm
                                       ${packaging}/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
