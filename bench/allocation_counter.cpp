// SPDX-License-Identifier: GPL-3.0-or-later
#include "allocation_counter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
// Replaces the global operator new and delete with malloc and free, adding one to a shared atomic
// count per request; freeing never lowers it.
std::atomic<std::size_t> count{0};
}

namespace korvix::bench {
std::size_t allocations()
{
    return count.load(std::memory_order_relaxed);
}
}  // namespace korvix::bench

void* operator new(std::size_t size)
{
    count.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would throw bad_alloc here, so size 0 asks for one byte.
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}

void* operator new[](std::size_t size)
{
    // Counted once, inside the scalar form.
    return operator new(size);
}

void operator delete(void* p) noexcept
{
    std::free(p);
}

void operator delete[](void* p) noexcept
{
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}
