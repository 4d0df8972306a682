/*
 * Sends a broken property to one process-wide handler, or without one to stderr and abort.
 */
#include "FuzzTargets.h"

#include <cstdio>
#include <cstdlib>

namespace {

Fuzz::FailHandler g_handler = nullptr;

} // namespace

namespace Fuzz {

void setFailHandler(FailHandler handler) { g_handler = handler; }

void fail(const char *file, int line, const char *property)
{
    // A handler that returns still reaches the abort below, which keeps fail [[noreturn]].
    if (g_handler)
        g_handler(file, line, property);
    std::fprintf(stderr, "%s:%d: property does not hold: %s\n", file, line, property);
    std::abort();
}

} // namespace Fuzz
