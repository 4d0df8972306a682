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
