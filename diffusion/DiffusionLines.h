#pragma once
// The lines the per-vertex loops of the diffusion surface print (a
// degenerate ring's fit, a singular block, a malformed row). Inside a part of
// a loop split over threads (DiffusionParallel.h) they are held with that
// part's lines and printed once the loop ends, part after part, so the log
// reads as the one-thread loop's; elsewhere they go straight to stdout.

#include <string>

namespace orvex {

// printf for those lines.
void diffusionLine(const char* format, ...) __attribute__((format(printf, 1, 2)));

// While alive, the calling thread's lines are appended to `lines`.
class PartLines {
public:
    explicit PartLines(std::string& lines);
    ~PartLines();
    PartLines(const PartLines&) = delete;
    PartLines& operator=(const PartLines&) = delete;

    // True on a thread running a part of a split loop.
    static bool active();

private:
    std::string* previous_;
};

// gaussinverse of numeric (a inverted in place, ok 0 when it is singular),
// its line going through diffusionLine.
void invertMatrix(double* a, int n, double eps, int* ok);

// Prints the parts' lines in part order.
void printPartLines(const std::string* parts, int count);

// TriangleNormal of numeric (the unit normal, or the cross product with a
// line when it is zero), its line going through diffusionLine.
void triangleNormal(const float a[3], const float b[3], const float c[3], float n[3]);

}  // namespace orvex
