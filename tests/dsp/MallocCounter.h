// Counts calls to malloc, calloc and realloc made by the calling thread while a scope
// is armed. JUCE's HeapBlock (inside IIR filters, for instance) allocates with malloc
// directly, which a replaced operator new does not see.
#pragma once

#include <cstddef>

namespace dsp_test
{
class ScopedMallocCounter
{
public:
    ScopedMallocCounter();
    ~ScopedMallocCounter();

    std::size_t getCount() const;

    ScopedMallocCounter (const ScopedMallocCounter&) = delete;
    ScopedMallocCounter& operator= (const ScopedMallocCounter&) = delete;

private:
    std::size_t startCount;
    bool wasArmed;
};
} // namespace dsp_test
