/*
 * Checks the pass count before the parameters and returns at the first failure, so a request that
 * breaks both limits prints one line; NaN is refused like infinity.
 */
#include "surface/DecimationLimits.h"

#include <cmath>
#include <cstdio>

namespace orvex {

bool DecimationRequestAcceptable(int passes, std::initializer_list<float> parameters) {
    if (passes > kMaxDecimationPasses) {
        std::printf("iterateTime %d is above the limit of %d passes, exit\n", passes,
                    kMaxDecimationPasses);
        return false;
    }
    for (float p : parameters)
        if (!std::isfinite(p)) {
            std::printf("Decimation parameters must be finite numbers, exit\n");
            return false;
        }
    return true;
}

}  // namespace orvex
