// Limits of a decimation request, shared by the Lorq and the Teld decimation.
#pragma once

#include <initializer_list>

namespace orvex {

// The most passes a decimation runs. Each pass loosens the tolerance by
// 1/passes of its range (Lorq's cone angle, Teld's error grows with the square
// of k/passes), so beyond a thousand the steps are finer than any setting a
// dialog can type, while the time still grows with every pass: a larger count
// is refused rather than run for hours with every other client waiting.
constexpr int kMaxDecimationPasses = 1000;

// Whether a decimation request may run: at most kMaxDecimationPasses passes (0
// and negative counts run none) and every parameter a finite number.
// Otherwise prints "iterateTime %d is above the limit of 1000 passes, exit\n"
// or "Decimation parameters must be finite numbers, exit\n" and returns false.
bool DecimationRequestAcceptable(int passes, std::initializer_list<float> parameters);

}  // namespace orvex
