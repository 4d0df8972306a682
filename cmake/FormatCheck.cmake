# cmake -DCLANG_FORMAT=… -DSOURCE_DIR=… -P FormatCheck.cmake
# Fails, naming them, when files of the tree's own folders differ from the committed
# .clang-format. The files are listed when it runs, so a new file is checked at once.
file(GLOB_RECURSE files
    ${SOURCE_DIR}/src/*.cpp ${SOURCE_DIR}/src/*.h
    ${SOURCE_DIR}/tests/*.cpp ${SOURCE_DIR}/tests/*.h
    ${SOURCE_DIR}/tools/*.cpp ${SOURCE_DIR}/tools/*.h
    ${SOURCE_DIR}/bench/*.cpp ${SOURCE_DIR}/bench/*.h
    ${SOURCE_DIR}/fuzz/*.cpp ${SOURCE_DIR}/fuzz/*.h)
set(differ "")
# In batches: one clang-format per file would take long, one for all a very long line.
list(LENGTH files count)
set(start 0)
while(start LESS count)
    list(SUBLIST files ${start} 50 batch)
    execute_process(COMMAND ${CLANG_FORMAT} --dry-run --style=file ${batch}
        WORKING_DIRECTORY ${SOURCE_DIR}
        ERROR_VARIABLE report
        OUTPUT_QUIET)
    string(REGEX MATCHALL "[^\n]*: (warning|error): code should be clang-formatted" hits "${report}")
    foreach(hit IN LISTS hits)
        string(REGEX REPLACE ":[0-9]+:[0-9]+: (warning|error): code should be clang-formatted" "" path "${hit}")
        file(RELATIVE_PATH path ${SOURCE_DIR} ${path})
        list(APPEND differ ${path})
    endforeach()
    math(EXPR start "${start} + 50")
endwhile()
list(REMOVE_DUPLICATES differ)
if(differ)
    list(JOIN differ "\n  " shown)
    message(FATAL_ERROR "These files differ from .clang-format (cmake --build BUILD --target format fixes them):\n  ${shown}")
endif()
list(LENGTH files checked)
message(STATUS "${checked} files follow .clang-format")
