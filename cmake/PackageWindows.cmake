# The Windows installer: the programs and, beside them, the DLLs and Qt plugins they need
# (put there by scripts/package-windows.sh, which follows each program's imports with
# objdump), and an NSIS installer for the user alone (packaging/windows/NSIS.template.in):
# no administrator, %LOCALAPPDATA%\Programs\Kijun, a Start-menu entry, an uninstaller that
# leaves the user's files in %APPDATA%\Kijun.
include(${PROJECT_SOURCE_DIR}/packaging/windows/NsisSettings.cmake)
