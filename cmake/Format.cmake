# `cmake --build BUILD --target format`: the committed .clang-format over every C++ file of
# the tree's own folders. `--target format-check` (and the test format_check) only checks:
# it fails, naming them, when files differ from it.
find_program(KIJUN_CLANG_FORMAT NAMES clang-format)
if(KIJUN_CLANG_FORMAT)
    file(GLOB_RECURSE _kijun_format_files CONFIGURE_DEPENDS
        ${PROJECT_SOURCE_DIR}/src/*.cpp ${PROJECT_SOURCE_DIR}/src/*.h
        ${PROJECT_SOURCE_DIR}/tests/*.cpp ${PROJECT_SOURCE_DIR}/tests/*.h
        ${PROJECT_SOURCE_DIR}/tools/*.cpp ${PROJECT_SOURCE_DIR}/tools/*.h
        ${PROJECT_SOURCE_DIR}/bench/*.cpp ${PROJECT_SOURCE_DIR}/bench/*.h
        ${PROJECT_SOURCE_DIR}/fuzz/*.cpp ${PROJECT_SOURCE_DIR}/fuzz/*.h)
    add_custom_target(format
        COMMAND ${KIJUN_CLANG_FORMAT} -i --style=file ${_kijun_format_files}
        WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
        COMMENT "clang-format over src, tests, tools, bench and fuzz"
        VERBATIM)
    set(KIJUN_FORMAT_CHECK ${CMAKE_COMMAND} -DCLANG_FORMAT=${KIJUN_CLANG_FORMAT} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
        -P ${PROJECT_SOURCE_DIR}/cmake/FormatCheck.cmake)
    add_custom_target(format-check
        COMMAND ${KIJUN_FORMAT_CHECK}
        COMMENT "Checking src, tests, tools, bench and fuzz against .clang-format"
        VERBATIM)
endif()
