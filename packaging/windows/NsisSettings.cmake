# CPack's NSIS settings of the Windows installer, shared by the Windows build
# (cmake/PackageWindows.cmake) and the test that compiles the installer's script on Debian
# (tests/package/nsis). Needs PROJECT_VERSION; the template is NSIS.template.in beside this.
set(CPACK_GENERATOR NSIS)
set(CPACK_PACKAGE_INSTALL_DIRECTORY Kijun)
set(CPACK_NSIS_PACKAGE_NAME "電子基準点データ取得 (Kijun)")
set(CPACK_NSIS_DISPLAY_NAME "電子基準点データ取得 (Kijun)")
set(CPACK_NSIS_COMPRESSOR "/SOLID lzma")
set(CPACK_PACKAGE_FILE_NAME "kijun-${PROJECT_VERSION}-windows-x64")
# Our own template: the one CMake ships installs for all users, as administrator.
list(PREPEND CMAKE_MODULE_PATH ${CMAKE_CURRENT_LIST_DIR})
