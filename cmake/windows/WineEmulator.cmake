# A Windows build made on Linux runs its own programs under Wine: the build step that
# converts the station list, and the tests. The wrapper (wine-run.sh.in) becomes
# CMAKE_CROSSCOMPILING_EMULATOR, which CMake puts before every such command. Without Wine
# the build still goes through up to the first step that needs it.
find_program(KIJUN_WINE NAMES wine wine64)
find_program(KIJUN_WINESERVER NAMES wineserver wineserver64)
if(NOT KIJUN_WINE OR NOT KIJUN_WINESERVER)
    message(WARNING "Wine is not installed (Debian: wine wine64): the build cannot run its tools or tests")
    return()
endif()
set(KIJUN_WINEPREFIX "${CMAKE_BINARY_DIR}/wine" CACHE PATH "The Wine prefix the build's programs run in")

# Where the DLLs are (KIJUN_WINDOWS_DLL_DIRS, cmake/WindowsDependencies.cmake).
set(KIJUN_WINE_DLL_PATH "")
foreach(dir IN LISTS KIJUN_WINDOWS_DLL_DIRS)
    string(APPEND KIJUN_WINE_DLL_PATH "Z:${dir};")
endforeach()
string(REPLACE "/" "\\\\" KIJUN_WINE_DLL_PATH "${KIJUN_WINE_DLL_PATH}")

# Japanese text under the offscreen platform: Debian's Noto CJK (fonts-noto-cjk).
set(KIJUN_WINE_FONTDIR "Z:\\\\usr\\\\share\\\\fonts\\\\opentype\\\\noto")

configure_file(${CMAKE_CURRENT_LIST_DIR}/wine-run.sh.in ${CMAKE_BINARY_DIR}/wine-run.sh @ONLY
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run.sh)
