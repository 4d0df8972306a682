# Windows: the libraries cross-built by scripts/windows-toolchain.sh come as CMake packages
# (libarchive through CMake's own FindLibArchive); here they get the
# names the rest of the tree knows from pkg-config on Debian.
find_package(CURL CONFIG REQUIRED)
find_package(libssh CONFIG REQUIRED)
find_package(LibArchive REQUIRED)
find_package(GeographicLib CONFIG REQUIRED)

add_library(PkgConfig::CURL INTERFACE IMPORTED GLOBAL)
target_link_libraries(PkgConfig::CURL INTERFACE CURL::libcurl)
add_library(PkgConfig::LIBSSH INTERFACE IMPORTED GLOBAL)
target_link_libraries(PkgConfig::LIBSSH INTERFACE ssh)
add_library(PkgConfig::ARCHIVE INTERFACE IMPORTED GLOBAL)
target_link_libraries(PkgConfig::ARCHIVE INTERFACE LibArchive::LibArchive)
add_library(PkgConfig::GEOGRAPHICLIB INTERFACE IMPORTED GLOBAL)
target_link_libraries(PkgConfig::GEOGRAPHICLIB INTERFACE GeographicLib::GeographicLib)

# Where the DLLs the programs need are, for running them under Wine (windows/WineEmulator.cmake)
# and for putting them beside the installed programs (PackageWindows.cmake): Qt's, the
# cross-built libraries', MinGW's runtime and the compiler's own.
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-libgcc-file-name
    OUTPUT_VARIABLE _kijun_libgcc OUTPUT_STRIP_TRAILING_WHITESPACE)
get_filename_component(_kijun_gcc_dir "${_kijun_libgcc}" DIRECTORY)
get_filename_component(_kijun_compiler "${CMAKE_CXX_COMPILER}" NAME)
string(REGEX REPLACE "-g\\+\\+.*$" "" _kijun_triple "${_kijun_compiler}")
set(KIJUN_WINDOWS_DLL_DIRS "${QT6_INSTALL_PREFIX}/${QT6_INSTALL_BINS}" "${KIJUN_WINDOWS_PREFIX}/bin"
    "/usr/${_kijun_triple}/lib" "/usr/${_kijun_triple}/bin" "${_kijun_gcc_dir}")
list(REMOVE_DUPLICATES KIJUN_WINDOWS_DLL_DIRS)
