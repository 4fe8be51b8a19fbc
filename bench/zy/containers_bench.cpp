// Each library operation beside a standard-library reference doing the same
// work, so the ratio stays meaningful on machines whose speed drifts.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <list>
#include <vector>

#include "zy/zycontainers/ZyArray.h"
#include "zy/zycontainers/ZyArrayList.h"
#include "zy/zycontainers/ZyMemoryPool.h"
#include "zy/zycontainers/ZyStack.h"

namespace {

// The array is built and destroyed inside the timed loop, so growth from empty is part of the
// figure.
void ZyArrayAppend(benchmark::State& state) {
    for (auto _ : state) {
        ZyArray<long> a;
        for (long i = 0; i < state.range(0); ++i) a.add(i);
        // Reading an element hands the result to the benchmark library, so the fill cannot be
        // optimised away; it needs a size of at least 1.
        benchmark::DoNotOptimize(a[0]);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(ZyArrayAppend)->Arg(1 << 16);

// No reserve, so reallocation while growing is timed here as well.
void ReferenceVectorAppend(benchmark::State& state) {
    for (auto _ : state) {
        std::vector<long> a;
        for (long i = 0; i < state.range(0); ++i) a.push_back(i);
        benchmark::DoNotOptimize(a[0]);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(ReferenceVectorAppend)->Arg(1 << 16);

void ZyStackPushPop(benchmark::State& state) {
    // The stack outlives the passes and each pass leaves it empty, so construction is not timed.
    ZyStack<long> s(16);
    for (auto _ : state) {
        for (long i = 0; i < state.range(0); ++i) s.push(i);
        while (!s.isEmpty()) s.pop();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(ZyStackPushPop)->Arg(1 << 12);

void ReferenceVectorPushPop(benchmark::State& state) {
    // Popping keeps the vector's capacity, so only the first pass pays for reallocation.
    std::vector<long> s;
    for (auto _ : state) {
        for (long i = 0; i < state.range(0); ++i) s.push_back(i);
        while (!s.empty()) s.pop_back();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(ReferenceVectorPushPop)->Arg(1 << 12);

// Append n, remove every other element, append n/2 again (reuse of freed
// cells), then walk the list.
void ZyArrayListChurn(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        ZyArrayList<long> l(512);
        std::vector<int> cells;
        // The index returned by append is the handle that remove takes below, so it is kept for
        // each element.
        for (int i = 0; i < n; ++i) cells.push_back(l.append(i));
        for (int i = 0; i < n; i += 2) l.remove(cells[i]);
        for (int i = 0; i < n / 2; ++i) l.append(i);
        long sum = 0;
        // The walk follows cell indices until -1. For n = 4 the list holds 0 to 3, loses 0 and 2,
        // then gains 0 and 1, so the sum is 5.
        for (int c = l.first(); c != -1; c = l.next(c)) sum += l[c];
        benchmark::DoNotOptimize(sum);
    }
    // Items are counted as n, not as single operations; the reference counts the same way, which
    // keeps the two rates comparable.
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(ZyArrayListChurn)->Arg(1 << 14);

void ReferenceStdListChurn(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        std::list<long> l;
        std::vector<std::list<long>::iterator> cells;
        // insert is used rather than push_back because it returns the iterator, which stays valid
        // while other elements are erased.
        for (int i = 0; i < n; ++i) cells.push_back(l.insert(l.end(), i));
        for (int i = 0; i < n; i += 2) l.erase(cells[i]);
        for (int i = 0; i < n / 2; ++i) l.push_back(i);
        long sum = 0;
        for (long v : l) sum += v;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(ReferenceStdListChurn)->Arg(1 << 14);

void ZyMemoryPoolCycle(benchmark::State& state) {
    ZyMemoryPool pool(16, 256);
    std::vector<void*> blocks(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        // All 4096 blocks are held at once before the first is released, in the order they were
        // allocated.
        for (auto& b : blocks) b = pool.allocate();
        for (auto* b : blocks) pool.release(b);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(ZyMemoryPoolCycle)->Arg(1 << 12);

void ReferenceMallocCycle(benchmark::State& state) {
    std::vector<void*> blocks(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        // The blocks are never written to, so the figure covers only malloc, free and the pointer
        // bookkeeping.
        for (auto& b : blocks) b = std::malloc(16);
        for (auto* b : blocks) std::free(b);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(ReferenceMallocCycle)->Arg(1 << 12);

}  // namespace
