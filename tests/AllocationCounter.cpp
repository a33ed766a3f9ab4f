#include "AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace
{
thread_local bool countingArmed = false;
thread_local std::size_t allocationCount = 0;

void* allocate (std::size_t size)
{
    if (countingArmed)
        ++allocationCount;

    if (size == 0)
        size = 1;

    if (auto* memory = std::malloc (size))
        return memory;

    throw std::bad_alloc();
}

void* allocateAligned (std::size_t size, std::align_val_t alignment)
{
    if (countingArmed)
        ++allocationCount;

    const auto align = static_cast<std::size_t> (alignment);
    const auto rounded = ((size == 0 ? 1 : size) + align - 1) / align * align;

    if (auto* memory = std::aligned_alloc (align, rounded))
        return memory;

    throw std::bad_alloc();
}
} // namespace

namespace testing_support
{
ScopedAllocationCounter::ScopedAllocationCounter()
    : startCount (allocationCount), wasArmed (countingArmed)
{
    countingArmed = true;
}

ScopedAllocationCounter::~ScopedAllocationCounter()
{
    countingArmed = wasArmed;
}

std::size_t ScopedAllocationCounter::getCount() const
{
    return allocationCount - startCount;
}
} // namespace testing_support

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size); } catch (...) { return nullptr; }
}
void* operator new (std::size_t size, std::align_val_t alignment) { return allocateAligned (size, alignment); }
void* operator new[] (std::size_t size, std::align_val_t alignment) { return allocateAligned (size, alignment); }

void operator delete (void* memory) noexcept { std::free (memory); }
void operator delete[] (void* memory) noexcept { std::free (memory); }
void operator delete (void* memory, std::size_t) noexcept { std::free (memory); }
void operator delete[] (void* memory, std::size_t) noexcept { std::free (memory); }
void operator delete (void* memory, std::align_val_t) noexcept { std::free (memory); }
void operator delete[] (void* memory, std::align_val_t) noexcept { std::free (memory); }
void operator delete (void* memory, std::size_t, std::align_val_t) noexcept { std::free (memory); }
void operator delete[] (void* memory, std::size_t, std::align_val_t) noexcept { std::free (memory); }
