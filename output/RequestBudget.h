#pragma once
// The one budget every request of the server is held to.
//
// A request that a client sends may ask for any amount of work: a step count
// of 2^31, a resolution of 10^4, a subdivision repeated until the output no
// longer fits in memory. While it runs, every other client waits. So each
// operation estimates, from its inputs and before it changes anything, how
// much work it will do and how much memory it will hold at its peak, and asks
// fitsRequestBudget() whether it may start. What does not fit is refused with
// one printed line naming the estimate and the limit, and nothing changes.
//
// Work is counted in element-steps: one step of the operation's inner loop
// over one element (a vertex smoothed once, a triangle written once, a sample
// of a patch evaluated once). An operation whose element-step costs much more
// than the common one weighs its count up, so that the budget stands for about
// the same time whatever the operation: kWorkBudget element-steps take about a
// minute on one core of the machines this server is built for.
//
// Memory is the peak the operation adds to what the server already holds: its
// output, its working arrays, and a copy of its input where it keeps one.
//
// Both limits are fixed here and documented once in the README ("Limits").

#include <cstdint>

namespace orvex {

// Element-steps one request may take.
constexpr double kWorkBudget = 4.0e9;
// Bytes one request may add at its peak (8 GiB).
constexpr double kMemoryBudgetBytes = 8.0 * 1024.0 * 1024.0 * 1024.0;

struct RequestEstimate {
    double elementSteps = 0;  // work, in element-steps
    double peakBytes = 0;     // memory the request adds at its peak
};

// True when `estimate` fits both limits. Otherwise prints, on standard output,
//   "<operation> refused: it would take about %.3g element-steps and %.0f MB;
//    a request may take %.3g element-steps and %.0f MB."
// (one line) and returns false. A negative or non-finite estimate (a count
// that overflowed, a NaN parameter that got this far) never fits. Keeps no
// state; safe from any thread.
bool fitsRequestBudget(const char* operation, const RequestEstimate& estimate);

}  // namespace orvex
