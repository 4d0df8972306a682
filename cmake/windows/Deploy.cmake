# Puts beside the programs in BIN_DIR every DLL they need that Windows itself does not have,
# and the Qt plugins Qt loads at run time, as windeployqt would, from Linux: each file's
# imports are read with objdump (recursively), and a DLL found in SEARCH_DIRS is copied; one
# found in none of them is Windows' own (KERNEL32, USER32, …). Then strips what it copied.
#   cmake -DBIN_DIR=… -DSEARCH_DIRS="a;b" -DQT_PLUGIN_DIR=… -DOBJDUMP=… -DSTRIP=… -P Deploy.cmake
cmake_minimum_required(VERSION 3.20)
foreach(var BIN_DIR SEARCH_DIRS QT_PLUGIN_DIR OBJDUMP STRIP)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "Deploy.cmake: ${var} is not set")
    endif()
endforeach()

# The plugins a Windows user's Kijun loads: the window system, the native look, Windows' TLS
# (https through QtNetwork) and the image formats of icons and photo tiles.
set(plugins
    platforms/qwindows.dll
    styles/qwindowsvistastyle.dll
    tls/qschannelbackend.dll
    imageformats/qico.dll
    imageformats/qjpeg.dll)
set(queue)
foreach(plugin IN LISTS plugins)
    if(NOT EXISTS "${QT_PLUGIN_DIR}/${plugin}")
        message(FATAL_ERROR "Deploy.cmake: Qt's plugin ${plugin} is missing in ${QT_PLUGIN_DIR}")
    endif()
    get_filename_component(folder "${plugin}" DIRECTORY)
    file(COPY "${QT_PLUGIN_DIR}/${plugin}" DESTINATION "${BIN_DIR}/${folder}")
    list(APPEND queue "${BIN_DIR}/${plugin}")
endforeach()
file(GLOB programs "${BIN_DIR}/*.exe")
list(APPEND queue ${programs})

# Every DLL of the search folders by its name in lower case, the first folder's winning.
foreach(dir IN LISTS SEARCH_DIRS)
    file(GLOB candidates "${dir}/*.dll")
    foreach(candidate IN LISTS candidates)
        get_filename_component(name "${candidate}" NAME)
        string(TOLOWER "${name}" lower)
        if(NOT DEFINED dll_${lower})
            set(dll_${lower} "${candidate}")
        endif()
    endforeach()
endforeach()

set(copied)
set(seen)
while(queue)
    list(POP_FRONT queue file)
    execute_process(COMMAND "${OBJDUMP}" -p "${file}" OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "Deploy.cmake: objdump cannot read ${file}")
    endif()
    string(REGEX MATCHALL "DLL Name: [^\r\n]+" imports "${dump}")
    foreach(import IN LISTS imports)
        string(REGEX REPLACE "^DLL Name: " "" dll "${import}")
        string(TOLOWER "${dll}" key)
        if(key IN_LIST seen)
            continue()
        endif()
        list(APPEND seen "${key}")
        if(DEFINED dll_${key})
            file(COPY "${dll_${key}}" DESTINATION "${BIN_DIR}")
            get_filename_component(name "${dll_${key}}" NAME)
            list(APPEND copied "${BIN_DIR}/${name}")
            list(APPEND queue "${BIN_DIR}/${name}")
        endif()
    endforeach()
endwhile()

foreach(plugin IN LISTS plugins)
    list(APPEND copied "${BIN_DIR}/${plugin}")
endforeach()
foreach(file IN LISTS copied)
    execute_process(COMMAND "${STRIP}" --strip-unneeded "${file}" RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "Deploy.cmake: cannot strip ${file}")
    endif()
endforeach()
list(LENGTH copied count)
message(STATUS "Deployed ${count} DLLs and plugins beside the programs in ${BIN_DIR}")
