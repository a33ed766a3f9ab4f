// Interposes malloc, calloc and realloc in this test executable and forwards them to
// glibc's own entry points, counting calls per thread while armed.
#include "dsp/MallocCounter.h"

#include <cstdlib>

extern "C"
{
    void* __libc_malloc (std::size_t size);
    void* __libc_calloc (std::size_t count, std::size_t size);
    void* __libc_realloc (void* memory, std::size_t size);
}

namespace
{
// Plain thread-locals in the executable live in static TLS: touching them never allocates.
thread_local bool mallocCountingArmed = false;
thread_local std::size_t mallocCount = 0;

void noteAllocation() noexcept
{
    if (mallocCountingArmed)
        ++mallocCount;
}
} // namespace

extern "C" void* malloc (std::size_t size) noexcept
{
    noteAllocation();
    return __libc_malloc (size);
}

extern "C" void* calloc (std::size_t count, std::size_t size) noexcept
{
    noteAllocation();
    return __libc_calloc (count, size);
}

extern "C" void* realloc (void* memory, std::size_t size) noexcept
{
    noteAllocation();
    return __libc_realloc (memory, size);
}

namespace dsp_test
{
ScopedMallocCounter::ScopedMallocCounter()
    : startCount (mallocCount)
    , wasArmed (mallocCountingArmed)
{
    mallocCountingArmed = true;
}

ScopedMallocCounter::~ScopedMallocCounter()
{
    mallocCountingArmed = wasArmed;
}

std::size_t ScopedMallocCounter::getCount() const
{
    return mallocCount - startCount;
}
} // namespace dsp_test
