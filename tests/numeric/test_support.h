// Helpers shared by the numeric suites.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

// Runs fn and returns what it printed on standard output.
template <class Fn>
std::string CapturedStdout(Fn fn) {
    std::fflush(stdout);
    testing::internal::CaptureStdout();
    fn();
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

// A seeded engine for randomized comparisons; the seed is printed so a failure
// can be replayed with ORVEX_TEST_SEED.
inline std::mt19937_64 SeededEngine(const char* what) {
    unsigned long long seed = 20261213ULL;
    if (const char* env = std::getenv("ORVEX_TEST_SEED")) seed = std::strtoull(env, nullptr, 10);
    std::printf("[%s] seed %llu\n", what, seed);
    return std::mt19937_64(seed);
}
