#pragma once

#include <cstddef>
#include <cstdint>

// The bodies of the fuzz targets. Each feeds arbitrary bytes to one reader of outside input
// and checks the properties that must hold for any input; a broken property ends in
// Fuzz::fail. The fuzzers (fuzz/) and the regression test (tests/faults) both call them.
int fuzzCommaText(const uint8_t *data, size_t size);
int fuzzSettingsFile(const uint8_t *data, size_t size);
int fuzzCatalogueFile(const uint8_t *data, size_t size);
int fuzzStationList(const uint8_t *data, size_t size);
int fuzzDatumView(const uint8_t *data, size_t size);
int fuzzGzip(const uint8_t *data, size_t size);
int fuzzCompactRinex(const uint8_t *data, size_t size);
int fuzzRinexObs(const uint8_t *data, size_t size);
int fuzzRinexNav(const uint8_t *data, size_t size);
int fuzzNavArchive(const uint8_t *data, size_t size);
int fuzzSiteInput(const uint8_t *data, size_t size);

namespace Fuzz {

// Called when a property does not hold. It must not return: the default prints the
// property and aborts, so that libFuzzer keeps the input; the regression test throws.
using FailHandler = void (*)(const char *file, int line, const char *property);
void setFailHandler(FailHandler handler);
[[noreturn]] void fail(const char *file, int line, const char *property);

} // namespace Fuzz

#define FUZZ_CHECK(condition)                                                                                          \
    do {                                                                                                               \
        if (!(condition))                                                                                              \
            Fuzz::fail(__FILE__, __LINE__, #condition);                                                                \
    } while (false)
