# The fuzz targets and their sources, shared by fuzz/CMakeLists.txt and the regression
# test of tests/faults. A target whose reader is not in the tree yet is left out.
set(_fuzz_dir ${CMAKE_CURRENT_LIST_DIR})
set(_src ${CMAKE_CURRENT_LIST_DIR}/../src)

set(KIJUN_FUZZ_TARGETS commatext settingsfile)
set(KIJUN_FUZZ_ENTRY_COMMATEXT fuzzCommaText)
set(KIJUN_FUZZ_ENTRY_SETTINGSFILE fuzzSettingsFile)
set(KIJUN_FUZZ_TARGET_SOURCES
    ${_fuzz_dir}/targets/FuzzTargets.h
    ${_fuzz_dir}/targets/FuzzCheck.cpp
    ${_fuzz_dir}/targets/CommaTextTarget.cpp
    ${_fuzz_dir}/targets/SettingsFileTarget.cpp)

if(EXISTS ${_src}/catalogue/CatalogueFile.h)
    list(APPEND KIJUN_FUZZ_TARGETS cataloguefile)
    set(KIJUN_FUZZ_ENTRY_CATALOGUEFILE fuzzCatalogueFile)
    list(APPEND KIJUN_FUZZ_TARGET_SOURCES ${_fuzz_dir}/targets/CatalogueFileTarget.cpp)
endif()
if(EXISTS ${_src}/catalogue/StationListImport.h)
    list(APPEND KIJUN_FUZZ_TARGETS stationlist)
    set(KIJUN_FUZZ_ENTRY_STATIONLIST fuzzStationList)
    list(APPEND KIJUN_FUZZ_TARGET_SOURCES ${_fuzz_dir}/targets/StationListTarget.cpp)
endif()
if(EXISTS ${_src}/browser/DatumView.h)
    list(APPEND KIJUN_FUZZ_TARGETS datumview)
    set(KIJUN_FUZZ_ENTRY_DATUMVIEW fuzzDatumView)
    list(APPEND KIJUN_FUZZ_TARGET_SOURCES ${_fuzz_dir}/targets/DatumViewTarget.cpp)
endif()
if(EXISTS ${_src}/download/ArchiveExtractor.h)
    list(APPEND KIJUN_FUZZ_TARGETS gzip)
    set(KIJUN_FUZZ_ENTRY_GZIP fuzzGzip)
    list(APPEND KIJUN_FUZZ_TARGET_SOURCES ${_fuzz_dir}/targets/GzipTarget.cpp)
endif()
if(EXISTS ${_src}/rinex/ObsReader.h)
    list(APPEND KIJUN_FUZZ_TARGETS rinexobs rinexnav)
    set(KIJUN_FUZZ_ENTRY_RINEXOBS fuzzRinexObs)
    set(KIJUN_FUZZ_ENTRY_RINEXNAV fuzzRinexNav)
    list(APPEND KIJUN_FUZZ_TARGET_SOURCES ${_fuzz_dir}/targets/RinexObsTarget.cpp ${_fuzz_dir}/targets/RinexNavTarget.cpp)
endif()
foreach(target IN LISTS KIJUN_FUZZ_TARGETS)
    string(TOUPPER ${target} upper)
    list(APPEND KIJUN_FUZZ_TARGET_DEFINITIONS KIJUN_FUZZ_HAS_${upper})
endforeach()
