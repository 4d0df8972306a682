# The fuzz targets, their sources and the library of their bodies, shared by
# fuzz/CMakeLists.txt and the regression test of tests/faults.
set(_fuzz_dir ${CMAKE_CURRENT_LIST_DIR})

set(KIJUN_FUZZ_TARGETS commatext settingsfile cataloguefile stationlist datumview gzip crinex rinexobs rinexnav
    navarchive siteinput)
set(KIJUN_FUZZ_ENTRY_COMMATEXT fuzzCommaText)
set(KIJUN_FUZZ_ENTRY_SETTINGSFILE fuzzSettingsFile)
set(KIJUN_FUZZ_ENTRY_CATALOGUEFILE fuzzCatalogueFile)
set(KIJUN_FUZZ_ENTRY_STATIONLIST fuzzStationList)
set(KIJUN_FUZZ_ENTRY_DATUMVIEW fuzzDatumView)
set(KIJUN_FUZZ_ENTRY_GZIP fuzzGzip)
set(KIJUN_FUZZ_ENTRY_CRINEX fuzzCompactRinex)
set(KIJUN_FUZZ_ENTRY_RINEXOBS fuzzRinexObs)
set(KIJUN_FUZZ_ENTRY_RINEXNAV fuzzRinexNav)
set(KIJUN_FUZZ_ENTRY_NAVARCHIVE fuzzNavArchive)
set(KIJUN_FUZZ_ENTRY_SITEINPUT fuzzSiteInput)
set(KIJUN_FUZZ_TARGET_SOURCES
    ${_fuzz_dir}/targets/FuzzTargets.h
    ${_fuzz_dir}/targets/FuzzCheck.cpp
    ${_fuzz_dir}/targets/CommaTextTarget.cpp
    ${_fuzz_dir}/targets/SettingsFileTarget.cpp
    ${_fuzz_dir}/targets/CatalogueFileTarget.cpp
    ${_fuzz_dir}/targets/StationListTarget.cpp
    ${_fuzz_dir}/targets/DatumViewTarget.cpp
    ${_fuzz_dir}/targets/GzipTarget.cpp
    ${_fuzz_dir}/targets/CompactRinexTarget.cpp
    ${_fuzz_dir}/targets/RinexObsTarget.cpp
    ${_fuzz_dir}/targets/RinexNavTarget.cpp
    ${_fuzz_dir}/targets/NavArchiveTarget.cpp
    ${_fuzz_dir}/targets/SiteInputTarget.cpp)
foreach(target IN LISTS KIJUN_FUZZ_TARGETS)
    string(TOUPPER ${target} upper)
    list(APPEND KIJUN_FUZZ_TARGET_DEFINITIONS KIJUN_FUZZ_HAS_${upper})
endforeach()

# The target bodies as one library: linked to the libFuzzer entry points in fuzz/ and to
# the regression test in tests/faults, whichever of the two this tree builds.
add_library(kijun_fuzz_targets STATIC ${KIJUN_FUZZ_TARGET_SOURCES})
target_include_directories(kijun_fuzz_targets PUBLIC ${_fuzz_dir}/targets)
target_link_libraries(kijun_fuzz_targets PUBLIC kijun_logic PRIVATE kijun_common ZLIB::ZLIB PkgConfig::ARCHIVE)
kijun_precompile(kijun_fuzz_targets FROM kijun_logic)

# The site input reads through two files of src/geo; the fuzzing tree leaves that folder out
# (its station table step and windows), so there the two are compiled into the targets.
if(KIJUN_FUZZ)
    target_sources(kijun_fuzz_targets PRIVATE
        ${PROJECT_SOURCE_DIR}/src/geo/SiteInput.cpp ${PROJECT_SOURCE_DIR}/src/geo/Geodesy.cpp)
    target_link_libraries(kijun_fuzz_targets PRIVATE PkgConfig::GEOGRAPHICLIB)
endif()
