#pragma once
// Peak of heap bytes live, counted by replacing the global operator new and
// delete. Include this header in exactly one source file of a benchmark
// program (each bench/*.cpp is its own program): it defines the replacements.
// A benchmark sets `gPeak = gLive.load()` before the work and reads
// `gPeak.load() - before` after it, so the figure is the peak of one build,
// not of the process's lifetime.
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

// The replaced operator new allocates with malloc, so free is the matching release.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {

std::atomic<std::size_t> gLive{0};
std::atomic<std::size_t> gPeak{0};

void noteAlloc(void* p) {
    if (!p)
        return;
    const std::size_t live = gLive += malloc_usable_size(p);
    std::size_t peak = gPeak.load();
    while (live > peak && !gPeak.compare_exchange_weak(peak, live)) {
    }
}

}  // namespace

void* operator new(std::size_t n) {
    void* p = std::malloc(n ? n : 1);
    if (!p)
        throw std::bad_alloc();
    noteAlloc(p);
    return p;
}
void operator delete(void* p) noexcept {
    if (p)
        gLive -= malloc_usable_size(p);
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    operator delete(p);
}
