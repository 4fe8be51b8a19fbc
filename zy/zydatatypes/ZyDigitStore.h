#pragma once
// Storage of ZyLong digit arrays by size class k (2^k digits, k >= 1): classes
// 1..11 come from one memory pool each, so the many short-lived numbers of the
// exact predicates cost no heap call; classes from 12 up are zero-filled heap
// arrays. The pool table is built at the first allocation and released at
// process exit; releasing a pooled array after that does nothing.
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "zy/zycontainers/ZyAssert.h"
#include "zy/zycontainers/ZyMemoryPool.h"

namespace zy::detail::digit_store {

constexpr int pooledClasses = 11;

struct PoolTable {
    ZyMemoryPool pools[pooledClasses];
    PoolTable() {
        // Block size doubles per class; chunks start at 8192 blocks and halve
        // after every second class.
        for (int k = 1; k <= pooledClasses; ++k) {
            ZyMemoryPool& p = pools[k - 1];
            p.setBlockSize(2u << k);
            p.setBlocksPerChunk(8192 >> ((k - 1) / 2));
        }
    }
};

inline PoolTable*& table() {
    static PoolTable* t = nullptr;  // constant-initialised, never destroyed itself
    return t;
}
inline void destroyTable() {
    delete table();
    table() = nullptr;
}
inline PoolTable& pools() {
    if (table() == nullptr) {
        table() = new PoolTable;
        std::atexit(destroyTable);
    }
    return *table();
}

// k = max(1, ceil(log2 n)), n = 0 taken as 1.
inline int sizeClassFor(int n) {
    if (n <= 1) return 1;
    int e;
    const double m = std::frexp(static_cast<double>(n), &e);  // n = m·2^e, m in [0.5, 1)
    const int k = (m == 0.5) ? e - 1 : e;
    return k < 1 ? 1 : k;
}

inline std::uint16_t* allocate(int n, int& k) {
    k = sizeClassFor(n);
    if (k <= pooledClasses)
        return static_cast<std::uint16_t*>(pools().pools[k - 1].allocate(false));
    void* p = std::calloc(std::size_t(1) << k, sizeof(std::uint16_t));
    ZY_ASSERT(p != NULL);
    return static_cast<std::uint16_t*>(p);
}

inline void release(std::uint16_t* p, int k) {
    if (p == nullptr) return;
    if (k > pooledClasses) {
        std::free(p);
        return;
    }
    if (table() == nullptr) return;
    table()->pools[k - 1].release(p);
}

}  // namespace zy::detail::digit_store
