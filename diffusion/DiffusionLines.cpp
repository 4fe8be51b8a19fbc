/*
 * Routes log lines through a per-thread sink and wraps two numeric routines so that their messages
 * take the same route. While a PartLines lives, diffusionLine appends to its string; otherwise it
 * writes to stdout. Once the parts are done, printPartLines writes their strings in index order,
 * whichever finished first.
 */
#include "diffusion/DiffusionLines.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <vector>

#include "numeric/linear_algebra.h"
#include "numeric/vector_geometry.h"

namespace orvex {

namespace {

thread_local std::string* t_lines = nullptr;

}  // namespace

void diffusionLine(const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (n < 0) return;
    // vsnprintf returns the untruncated length, so a 600-character line is cut to the 511
    // characters that text holds.
    const size_t length = std::min(static_cast<size_t>(n), sizeof text - 1);
    if (t_lines)
        t_lines->append(text, length);
    else
        std::fwrite(text, 1, length, stdout);
}

// Keeps the outer sink so that nested objects restore it in reverse order; the string must outlive
// the object, which must be destroyed on the thread that made it.
PartLines::PartLines(std::string& lines) : previous_(t_lines) { t_lines = &lines; }

PartLines::~PartLines() { t_lines = previous_; }

bool PartLines::active() { return t_lines != nullptr; }

void printPartLines(const std::string* parts, int count) {
    for (int p = 0; p < count; ++p)
        if (!parts[p].empty()) std::fwrite(parts[p].data(), 1, parts[p].size(), stdout);
}

void invertMatrix(double* a, int n, double eps, int* ok) {
    // Called for every vertex's fit: the pivots of small matrices on the stack.
    constexpr int kOnStack = 16;
    int local[2 * kOnStack];
    std::vector<int> heap;
    int* pivots = local;
    if (n > kOnStack) {
        heap.resize(2 * static_cast<size_t>(n));
        pivots = heap.data();
    }
    double bad = 0.0;
    *ok = 1;
    // The 3 x 3 blocks of the flows' rows: the same elimination unrolled.
    const bool inverted = n == 3 ? GaussInverse3Quietly(a, eps, &bad)
                                 : GaussJordanInPlace(a, n, eps, true, pivots, &bad);
    if (!inverted) {
        *ok = 0;
        diffusionLine("The matrix in gaussinverse is singular, %f\n", bad);
    }
}

void triangleNormal(const float a[3], const float b[3], const float c[3], float n[3]) {
    const float u[3] = {a[0] - c[0], a[1] - c[1], a[2] - c[2]};
    const float v[3] = {b[0] - c[0], b[1] - c[1], b[2] - c[2]};
    Cross3(u, v, n);
    // Collinear or coincident corners: n keeps the zero cross product and TriangleNormal is not
    // called.
    if (std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]) == 0.0f) {
        diffusionLine("normal = %f , %f, %f\n", n[0], n[1], n[2]);
        return;
    }
    TriangleNormal(a, b, c, n);
}

}  // namespace orvex
