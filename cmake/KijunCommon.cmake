# Flags every target of the project shares. Link kijun_common (PRIVATE) to get them.
add_library(kijun_common INTERFACE)
target_compile_features(kijun_common INTERFACE cxx_std_20)
target_compile_definitions(kijun_common INTERFACE
    QT_NO_CAST_FROM_ASCII
    QT_USE_QSTRINGBUILDER
    QT_NO_FOREACH)
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(kijun_common INTERFACE
        -Wall -Wextra -Wold-style-cast -Wnon-virtual-dtor)
    if(KIJUN_WERROR)
        target_compile_options(kijun_common INTERFACE -Werror)
    endif()
endif()
