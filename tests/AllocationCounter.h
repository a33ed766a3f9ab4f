// Counts heap allocations made by the calling thread while a scope is armed: global
// operator new and, outside sanitizer builds, malloc, calloc and realloc.
#pragma once

#include <cstddef>

namespace testing_support
{
class ScopedAllocationCounter
{
public:
    ScopedAllocationCounter();
    ~ScopedAllocationCounter();

    // Allocations made by this thread since construction.
    std::size_t getCount() const;

    ScopedAllocationCounter (const ScopedAllocationCounter&) = delete;
    ScopedAllocationCounter& operator= (const ScopedAllocationCounter&) = delete;

private:
    std::size_t startCount;
    bool wasArmed;
};
} // namespace testing_support
