# Included from the top-level CMakeLists.txt when KIJUN_FUZZ is on: every target defined
# after this point (kijun_logic above all) is compiled for libFuzzer under AddressSanitizer
# and UndefinedBehaviorSanitizer. Only the fuzz targets and what they link are meant to be
# built in such a tree (scripts/fuzz.sh builds exactly those).
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "KIJUN_FUZZ needs clang (configure with -DCMAKE_CXX_COMPILER=clang++).")
endif()

set(KIJUN_SANITIZERS address,undefined)
# Line tables are all a sanitizer's report needs, and quicker to build than full -g.
add_compile_options(
    -fsanitize=${KIJUN_SANITIZERS},fuzzer-no-link
    -fno-sanitize-recover=all
    -fno-omit-frame-pointer
    -gline-tables-only -O1)
add_link_options(-fsanitize=${KIJUN_SANITIZERS})

# Nothing but the logic library and the fuzzers in this tree, and of the logic library
# only the folders the fuzz targets and the seed writer reach (src/layers.txt shows what
# each folder includes).
# Of the network folder only the HTTP transfer and the proxy settings: the download run and
# the station-list fetch use them, and the library's meta-object code links those two in.
# The SSH and curl transports stay out.
set(KIJUN_FUZZ_SUBSYSTEMS core rinex crinex download settings catalogue browser)
set(KIJUN_FUZZ_NETWORK_FILES network/Transfer.cpp network/Proxy.cpp network/Proxy_env.cpp)
set(KIJUN_BUILD_TESTS OFF)
set(KIJUN_BUILD_BENCH OFF)
