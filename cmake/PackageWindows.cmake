# The Windows installer (scripts/package-windows.sh): the programs and, beside them, the DLLs
# and Qt plugins they need (cmake/windows/Deploy.cmake follows each program's imports with
# objdump), and an NSIS installer for the user alone (packaging/windows/NSIS.template.in):
# no administrator, %LOCALAPPDATA%\Programs\Kijun, a Start-menu entry, an uninstaller that
# leaves the user's files in %APPDATA%\Kijun.
install(CODE "
    execute_process(COMMAND \"${CMAKE_COMMAND}\"
        \"-DBIN_DIR=\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\"
        \"-DSEARCH_DIRS=${KIJUN_WINDOWS_DLL_DIRS}\"
        \"-DQT_PLUGIN_DIR=${QT6_INSTALL_PREFIX}/${QT6_INSTALL_PLUGINS}\"
        \"-DOBJDUMP=${CMAKE_OBJDUMP}\" \"-DSTRIP=${CMAKE_STRIP}\"
        -P \"${PROJECT_SOURCE_DIR}/cmake/windows/Deploy.cmake\"
        COMMAND_ERROR_IS_FATAL ANY)
")

# Qt's own texts in Japanese (the context menus of every box, the standard buttons), which
# KijunApplication::installQtTranslations looks for in translations\ beside the program. The
# cross-built Qt has only qtbase; a .qm file is the same on every platform, so Debian's
# (qt6-translations-l10n, the same Qt version) serves when the Windows Qt has none.
find_file(KIJUN_QTBASE_JA_QM qtbase_ja.qm
    PATHS "${QT6_INSTALL_PREFIX}/${QT6_INSTALL_TRANSLATIONS}" "${QT_HOST_PATH}/share/qt6/translations"
    NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(KIJUN_QTBASE_JA_QM)
    install(FILES "${KIJUN_QTBASE_JA_QM}" DESTINATION ${CMAKE_INSTALL_BINDIR}/translations)
else()
    message(WARNING "qtbase_ja.qm not found (Debian: qt6-translations-l10n): Qt's own texts stay English on Windows")
endif()

include(${PROJECT_SOURCE_DIR}/packaging/windows/NsisSettings.cmake)
