# The Debian package: the desktop entry, icon, AppStream metainfo, manual pages and the
# documentation files Debian asks of every package; dependencies from dpkg-shlibdeps.
find_program(KIJUN_GZIP gzip REQUIRED)
set(_pkg ${PROJECT_SOURCE_DIR}/packaging)
set(_gen ${PROJECT_BINARY_DIR}/packaging)

# The changelog's date in the form Debian writes it, from the release's date.
execute_process(COMMAND date -R -u -d "${KIJUN_RELEASE_DATE} 00:00 UTC"
    OUTPUT_VARIABLE KIJUN_RELEASE_DATE_RFC2822 OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
configure_file(${_pkg}/linux/kijun.metainfo.xml ${_gen}/kijun.metainfo.xml @ONLY)
configure_file(${_pkg}/linux/kijun.1 ${_gen}/kijun.1 @ONLY)
file(WRITE ${_gen}/changelog
    "kijun (${PROJECT_VERSION}) stable; urgency=medium\n\n"
    "  * Release ${PROJECT_VERSION}.\n\n"
    " -- ${CPACK_PACKAGE_CONTACT}  ${KIJUN_RELEASE_DATE_RFC2822}\n")

# kijun-cli(1) is written from the program's help; gzip -n keeps the files free of times.
add_custom_command(OUTPUT ${_gen}/kijun-cli.1
    COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/cli-manpage.sh $<TARGET_FILE:kijun-cli> ${_gen}/kijun-cli.1
            ${PROJECT_VERSION} ${KIJUN_RELEASE_DATE}
    DEPENDS kijun-cli ${PROJECT_SOURCE_DIR}/scripts/cli-manpage.sh
    COMMENT "kijun-cli(1) from kijun-cli's help"
    VERBATIM)
set(_gz)
foreach(page kijun.1 kijun-cli.1 changelog)
    add_custom_command(OUTPUT ${_gen}/${page}.gz
        COMMAND ${KIJUN_GZIP} -9 -n -c ${_gen}/${page} > ${_gen}/${page}.gz
        DEPENDS ${_gen}/${page})
    list(APPEND _gz ${_gen}/${page}.gz)
endforeach()
add_custom_target(kijun-package-files ALL DEPENDS ${_gz})

install(FILES ${_pkg}/linux/kijun.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${_pkg}/kijun.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${_gen}/kijun.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${_gen}/kijun.1.gz ${_gen}/kijun-cli.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${_pkg}/linux/copyright ${_gen}/changelog.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/kijun)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# RTKLIB positions from the fetched files; a CJK font shows the program's Japanese text.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "rtklib, fonts-noto-cjk | fonts-ipafont-gothic | fonts-vlgothic")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The synopsis is CPACK_PACKAGE_DESCRIPTION_SUMMARY; this is the text below it.
string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Kijun fetches the observation and navigation data of the continuously\n"
    "operating reference stations of the Geospatial Information Authority of\n"
    "Japan (GEONET) for a day and an observation time window, over SFTP or the\n"
    "classic HTTP layout. It decodes Compact RINEX, joins the hourly files into\n"
    "window files and logs every result. The window program kijun and the\n"
    "console program kijun-cli do the same work; all text is Japanese.")
