/*
 * Gates an operation on its estimated work and peak memory, printing the reason when it is turned
 * away.
 */
#include "output/RequestBudget.h"

#include <cmath>
#include <cstdio>

namespace orvex {

bool fitsRequestBudget(const char* operation, const RequestEstimate& estimate) {
    const double work = estimate.elementSteps;
    const double bytes = estimate.peakBytes;
    // A negative estimate must be caught here because it would pass both limit tests below; an
    // estimate exactly at a limit still fits.
    const bool usable = std::isfinite(work) && std::isfinite(bytes) && work >= 0 && bytes >= 0;
    if (usable && work <= kWorkBudget && bytes <= kMemoryBudgetBytes) return true;
    constexpr double kMB = 1024.0 * 1024.0;
    std::printf(
        "%s refused: it would take about %.3g element-steps and %.0f MB; a request may take "
        "%.3g element-steps and %.0f MB.\n",
        operation, work, bytes / kMB, kWorkBudget, kMemoryBudgetBytes / kMB);
    return false;
}

}  // namespace orvex
