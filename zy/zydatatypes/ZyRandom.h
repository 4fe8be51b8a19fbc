#pragma once
// The library's process-wide random seed and its tiny generator over the C
// library's rand(). Every generator seeds through SetRandomSeed, so a run is
// reproduced by printing GetRandomSeed() and seeding with it again.
#include <cstdlib>
#include <ctime>

namespace zy::detail::random_seed {
// -559038737 is the bit pattern DEADBEEF; it stays until something seeds.
inline int seed = -559038737;
inline bool seeded = false;
}  // namespace zy::detail::random_seed

// Stores the seed, marks it set and seeds the C generator.
inline void SetRandomSeed(int s) {
    zy::detail::random_seed::seed = s;
    zy::detail::random_seed::seeded = true;
    std::srand(static_cast<unsigned>(s));
}
// Seeds with x truncated toward zero.
inline void SetRandomSeedFromFloat(float x) { SetRandomSeed(static_cast<int>(x)); }
inline void SetRandomSeedFromInt(int s) { SetRandomSeed(s); }
// Seeds with the current calendar time in seconds.
inline void SetRandomSeedFromTime() { SetRandomSeed(static_cast<int>(std::time(nullptr))); }
inline void SetRandomSeed() { SetRandomSeedFromTime(); }
// The seed last set (-559038737 before any seeding).
inline int GetRandomSeed() { return zy::detail::random_seed::seed; }
inline bool IsRandomSeedSet() { return zy::detail::random_seed::seeded; }

// Generator of raw rand() values converted to T (double or long). The raw
// value lies in 0 .. RAND_MAX (2^31 - 1 here); fraction() gives the value
// normalised to [0, 1) for callers that want a fraction.
template <class T>
class ZyRandom {
public:
    // Seeds from the time when nothing has seeded yet, then draws.
    ZyRandom() {
        if (!zy::detail::random_seed::seeded) SetRandomSeedFromTime();
        raw_ = std::rand();
    }
    // Seeds with s (after the same first-use check), then draws.
    explicit ZyRandom(long s) {
        if (!zy::detail::random_seed::seeded) SetRandomSeedFromTime();
        SetRandomSeed(static_cast<int>(s));
        raw_ = std::rand();
    }

    operator T() const { return static_cast<T>(raw_); }
    // Returns the current value and draws the next one.
    T operator++(int) {
        T v = static_cast<T>(raw_);
        raw_ = std::rand();
        return v;
    }
    // Current value normalised to [0, 1).
    double fraction() const { return raw_ / (static_cast<double>(RAND_MAX) + 1.0); }
    // A fresh rand() converted to double, not normalised.
    static double rawRandom() { return static_cast<double>(std::rand()); }
    static int getSeed() { return GetRandomSeed(); }

private:
    int raw_;
};

// True when the generator's current value, as a fraction of the generator's
// range, exceeds the threshold (a fraction in [0, 1)).
template <class T>
inline bool randomExceeds(const ZyRandom<T>& r, double threshold) {
    return r.fraction() > threshold;
}
