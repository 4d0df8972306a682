# `cmake --build BUILD --target format`: the committed .clang-format over every C++ file of
# the tree's own folders.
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
endif()
