// What the randomised predicate suites share: their seeds and sizes (printed,
// and taken from the environment to replay a failure or run longer), the
// integer points on a circle and a sphere, and the rows and indices of a case.
#pragma once

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace degenerate {

inline int casesFromEnv(const char* var, int fallback) {
    const char* env = std::getenv(var);
    return env ? std::max(1, std::atoi(env)) : fallback;
}

inline unsigned seedFromEnv(const char* var, const char* name) {
    const char* env = std::getenv(var);
    const unsigned seed = env ? unsigned(std::strtoul(env, nullptr, 10)) : std::random_device{}();
    std::printf("%s seed %u\n", name, seed);
    return seed;
}

// The integer points of x² + y² = 5 (z = 0) and of x² + y² + z² = 9.
struct IntegerSpheres {
    std::vector<std::array<double, 3>> circle, sphere;
    IntegerSpheres() {
        for (int x = -3; x <= 3; ++x)
            for (int y = -3; y <= 3; ++y) {
                if (x * x + y * y == 5) circle.push_back({double(x), double(y), 0.0});
                for (int z = -3; z <= 3; ++z)
                    if (x * x + y * y + z * z == 9)
                        sphere.push_back({double(x), double(y), double(z)});
            }
    }
};

// Copies the position of one of five rows over another (the weights stay).
inline void copyRandomRow(std::mt19937& gen, double rows[5][4], int d) {
    const int from = std::uniform_int_distribution<int>(0, 4)(gen);
    int to = std::uniform_int_distribution<int>(0, 3)(gen);
    if (to >= from) ++to;
    for (int j = 0; j < d; ++j) rows[to][j] = rows[from][j];
}

// Five distinct indices in 1 .. range.
inline void distinctIndices(std::mt19937& gen, int k[5], int range) {
    for (int i = 0; i < 5; ++i) {
        bool fresh;
        do {
            k[i] = 1 + std::uniform_int_distribution<int>(0, range - 1)(gen);
            fresh = std::find(k, k + i, k[i]) == k + i;
        } while (!fresh);
    }
}

// The five rows (their first d + 1 entries) with their indices, for failure messages.
inline std::string describeRows(const double pts[5][4], const int k[5], int d) {
    char buf[96];
    std::string s;
    for (int r = 0; r < 5; ++r) {
        s += "(";
        for (int j = 0; j <= d; ++j) {
            std::snprintf(buf, sizeof buf, "%s%.17g", j ? ", " : "", pts[r][j]);
            s += buf;
        }
        std::snprintf(buf, sizeof buf, ") k %d ", k[r]);
        s += buf;
    }
    return s;
}

}  // namespace degenerate
