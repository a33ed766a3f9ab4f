/*
 * Replaces the global operator new and delete family, and outside sanitizer builds malloc, calloc
 * and realloc, so each allocation made while the calling thread's armed flag is set raises that
 * thread's count. ScopedAllocationCounter sets the flag for its lifetime and reports how far the
 * count has grown since it was built. On destruction it restores the flag it found, so a nested
 * counter leaves an outer one still armed. Every operator delete frees with std::free, which
 * matches the malloc and aligned_alloc calls behind the operators new.
 */
#include "AllocationCounter.h"

#include <cstdlib>
#include <new>

// Without a sanitizer, malloc, calloc and realloc are interposed too: JUCE's HeapBlock
// (inside IIR filters, for instance) allocates with malloc directly. A sanitizer owns
// malloc itself, so there only operator new is counted.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define NORTAVEL_COUNTS_MALLOC 0
#else
#define NORTAVEL_COUNTS_MALLOC 1
#endif

namespace
{
// Plain thread-locals in the executable live in static TLS: touching them never allocates.
thread_local bool countingArmed = false;
thread_local std::size_t allocationCount = 0;

void noteAllocation() noexcept
{
    if (countingArmed)
        ++allocationCount;
}

void* allocate (std::size_t size)
{
    // When malloc is interposed, the std::malloc call below reaches the replacement malloc and is
    // counted there, so counting here as well would record two allocations for one new.
    if (! NORTAVEL_COUNTS_MALLOC)
        noteAllocation(); // otherwise the malloc below counts it

    // A zero-byte new must still return a distinct non-null pointer, so it asks for one byte.
    if (size == 0)
        size = 1;

    if (auto* memory = std::malloc (size))
        return memory;

    throw std::bad_alloc();
}

void* allocateAligned (std::size_t size, std::align_val_t alignment)
{
    // aligned_alloc is not among the replaced functions, so this path counts itself in every
    // build.
    noteAllocation();

    const auto align = static_cast<std::size_t> (alignment);
    // The size is rounded up to a multiple of the alignment. For example, 10 bytes at 16-byte
    // alignment gives (10 + 15) / 16 * 16 = 16, and a zero size becomes 1 and then 16.
    const auto rounded = ((size == 0 ? 1 : size) + align - 1) / align * align;

    if (auto* memory = std::aligned_alloc (align, rounded))
        return memory;

    throw std::bad_alloc();
}
} // namespace

#if NORTAVEL_COUNTS_MALLOC
extern "C"
{
    // The replacements forward to these entry points rather than to the public names, so a call
    // never reaches its own replacement again.
    void* __libc_malloc (std::size_t size);
    void* __libc_calloc (std::size_t count, std::size_t size);
    void* __libc_realloc (void* memory, std::size_t size);

    void* malloc (std::size_t size) noexcept
    {
        noteAllocation();
        return __libc_malloc (size);
    }

    void* calloc (std::size_t count, std::size_t size) noexcept
    {
        noteAllocation();
        return __libc_calloc (count, size);
    }

    void* realloc (void* memory, std::size_t size) noexcept
    {
        noteAllocation();
        return __libc_realloc (memory, size);
    }
}
#endif

namespace testing_support
{
// Takes a snapshot of the count and the flag before arming, so getCount reports only later growth
// and the destructor can put back the flag of any enclosing counter.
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
    // A nothrow new must not throw, so the bad_alloc from allocate becomes nullptr.
    try
    {
        return allocate (size);
    }
    catch (...)
    {
        return nullptr;
    }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return allocate (size);
    }
    catch (...)
    {
        return nullptr;
    }
}
void* operator new (std::size_t size, std::align_val_t alignment) { return allocateAligned (size, alignment); }
void* operator new[] (std::size_t size, std::align_val_t alignment) { return allocateAligned (size, alignment); }

// Every allocation comes from malloc or aligned_alloc, so std::free releases every form, sized or
// aligned; frees are not counted.
void operator delete (void* memory) noexcept { std::free (memory); }
void operator delete[] (void* memory) noexcept { std::free (memory); }
void operator delete (void* memory, std::size_t) noexcept { std::free (memory); }
void operator delete[] (void* memory, std::size_t) noexcept { std::free (memory); }
void operator delete (void* memory, std::align_val_t) noexcept { std::free (memory); }
void operator delete[] (void* memory, std::align_val_t) noexcept { std::free (memory); }
void operator delete (void* memory, std::size_t, std::align_val_t) noexcept { std::free (memory); }
void operator delete[] (void* memory, std::size_t, std::align_val_t) noexcept { std::free (memory); }
