# The Windows installer: Qt's libraries and plugins beside the programs (windeployqt), the
# compiler's runtime, vcpkg's libraries (X_VCPKG_APPLOCAL_DEPS_INSTALL), and an NSIS
# installer for the user alone (packaging/windows/NSIS.template.in): no administrator,
# %LOCALAPPDATA%\Programs\Kijun, a Start-menu entry, an uninstaller that leaves the user's
# files in %APPDATA%\Kijun.

# The compiler's runtime libraries beside the programs: a user without administrator rights
# cannot install Microsoft's redistributable.
set(CMAKE_INSTALL_SYSTEM_RUNTIME_DESTINATION ${CMAKE_INSTALL_BINDIR})
include(InstallRequiredSystemLibraries)

get_target_property(_kijun_qmake Qt6::qmake IMPORTED_LOCATION)
get_filename_component(_kijun_qt_bin "${_kijun_qmake}" DIRECTORY)
find_program(KIJUN_WINDEPLOYQT windeployqt HINTS "${_kijun_qt_bin}" REQUIRED)
install(CODE "
    execute_process(
        COMMAND \"${KIJUN_WINDEPLOYQT}\" $<IF:$<CONFIG:Debug>,--debug,--release> --no-compiler-runtime
                --no-translations \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/kijun.exe\"
                \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/kijun-cli.exe\"
        COMMAND_ERROR_IS_FATAL ANY)
")

include(${PROJECT_SOURCE_DIR}/packaging/windows/NsisSettings.cmake)
