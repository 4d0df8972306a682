// libFuzzer entry point of one fuzz target; KIJUN_FUZZ_ENTRY names its body (targets/).
#include "FuzzTargets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) { return KIJUN_FUZZ_ENTRY(data, size); }
