# Install rules and packages: the window and kijun-cli, nothing of the tests or the
# simulator. Debian: bash scripts/package-debian.sh BUILD (CPack DEB); Windows:
# bash scripts/package-windows.sh BUILD (cross-built, CPack NSIS).
include(GNUInstallDirs)

# The release's date, with the project's version: both change together at a release.
set(KIJUN_RELEASE_DATE "2026-12-17")

# Installing or packaging needs only the two programs, not everything the tree builds.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

install(TARGETS kijun kijun-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# Tells the programs that they are installed: the user's folder holds their files (see
# AppConfig::installedMarker, a path relative to the executable's folder).
install(FILES packaging/installed DESTINATION ${CMAKE_INSTALL_DATADIR}/kijun)

set(CPACK_PACKAGE_NAME kijun)
set(CPACK_PACKAGE_VENDOR "Kijun")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "電子基準点データ取得 — GSI の電子基準点の GNSS データを取得")
set(CPACK_PACKAGE_CONTACT "Kijun maintainers <maintainers@users.noreply.c-seed-a1e2a7f9.example>")
set(CPACK_STRIP_FILES ON)

if(WIN32)
    include(cmake/PackageWindows.cmake)
else()
    include(cmake/PackageDebian.cmake)
endif()
include(CPack)
