// The atom file and the volume of the diffusion flows, and the fields
// evaluated from them.
#include "diffusion/DiffusionInputs.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "diffusion/DiffusionGeometry.h"
#include "numeric/vector_geometry.h"

namespace orvex {

namespace {

// Checked before the readers size their vectors from the count, so an atom array takes at most 6 x
// 10^7 floats (240 MB).
constexpr int kMaxAtoms = 10000000;

// One record "residue name x y z charge radius"; false when it does not
// match or a number is not finite. The name is read and dropped.
bool readAtomRecord(std::FILE* f, int* residue, double v[5]) {
    // The 63 in the format leaves room for the terminating zero. fscanf treats line breaks as
    // blanks, so a record is seven tokens rather than one line.
    char name[64];
    if (std::fscanf(f, "%d %63s %lf %lf %lf %lf %lf", residue, name, &v[0], &v[1], &v[2], &v[3],
                    &v[4]) != 7)
        return false;
    // %lf also accepts "nan" and "inf", so seven matched fields do not yet mean finite numbers.
    for (int k = 0; k < 5; ++k)
        if (!std::isfinite(v[k])) return false;
    return true;
}

// Opens an atom file and reads its count (1 .. kMaxAtoms); null, with the
// refusal line of `who`, when that fails.
std::FILE* openAtomFile(const char* path, const char* who, int* n) {
    // On success the caller owns the open file, positioned just after the count, and must close
    // it.
    std::FILE* f = std::fopen(path, "r");
    if (!f) {
        std::printf("%s refused: cannot open the atom file \"%s\"\n", who, path);
        return nullptr;
    }
    if (std::fscanf(f, "%d", n) != 1 || *n < 1 || *n > kMaxAtoms) {
        std::fclose(f);
        std::printf(
            "%s refused: the atom file \"%s\" does not start with an atom count of 1 .. %d\n", who,
            path, kMaxAtoms);
        return nullptr;
    }
    std::printf("numb_atom = %d\n", *n);
    return f;
}

}  // namespace

bool loadAtomsPqr(const char* path, AtomSet* out) {
    int n = 0;
    std::FILE* f = openAtomFile(path, "MeanCurveFLW", &n);
    if (!f) return false;
    // The runs are compared on these ints; the float copy in a[5] is exact only up to 2^24.
    std::vector<int> residues(n);
    std::vector<float> atoms(6 * static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        double v[5];
        if (!readAtomRecord(f, &residues[i], v)) {
            std::fclose(f);
            std::printf("MeanCurveFLW refused: atom record %d of \"%s\" is malformed\n", i + 1,
                        path);
            return false;
        }
        float* a = &atoms[6 * static_cast<size_t>(i)];
        a[0] = static_cast<float>(v[0]);
        a[1] = static_cast<float>(v[1]);
        a[2] = static_cast<float>(v[2]);
        // Slot 4 holds radius^2, which molecularDensity subtracts. loadAtomsPqrBounds keeps it in
        // slot 3 for atomDensity, so the two layouts must not be swapped.
        a[3] = static_cast<float>(v[3] * v[3]);
        a[4] = static_cast<float>(v[4] * v[4]);
        a[5] = static_cast<float>(residues[i]);
    }
    std::fclose(f);
    // Residues are runs of equal residue numbers; a first run numbered other
    // than 1 leaves residue 0 empty.
    int r = 0, previous = 1;
    // Numbers 1 1 2 2 2 5 end with r = 2, three residues; 5 5 6 also ends with r = 2, residue 0
    // being empty. A number that returns after another run starts a new residue.
    for (int i = 0; i < n; ++i)
        if (residues[i] != previous) ++r, previous = residues[i];
    std::printf("number of residual = %d\n", r + 1);
    std::vector<int> counts(r + 1, 0);
    r = 0, previous = 1;
    for (int i = 0; i < n; ++i) {
        if (residues[i] != previous) ++r, previous = residues[i];
        ++counts[r];
    }
    std::printf("numb_r = %d\n", r + 1);
    // Running sums turn counts into end indices: 2, 3, 1 becomes 2, 5, 6, so residue 1 holds atoms
    // 2 .. 4.
    for (int k = 1; k <= r; ++k) counts[k] += counts[k - 1];
    // Swapped in only after the last record is read, so a refusal leaves *out as it was.
    out->atoms.swap(atoms);
    out->ends.swap(counts);
    return true;
}

// The gradient follows from the chain rule: each residue's atom sum s and its gradient g are
// gathered first, then p s^(p-1) g is added to grad.
float molecularDensity(const float* atoms, const int* ends, int residueCount, const float x[3],
                       float a, float p, float grad[3]) {
    float F = 0.0f;
    grad[0] = grad[1] = grad[2] = 0.0f;
    const float twoA = a + a;
    int first = 0;
    for (int k = 0; k < residueCount; ++k) {
        float s = 0.0f, g[3] = {0, 0, 0};
        for (int i = first; i < ends[k]; ++i) {
            const float* c = atoms + 6 * static_cast<size_t>(i);
            const float d[3] = {x[0] - c[0], x[1] - c[1], x[2] - c[2]};
            const float e = a * (Dot3(d, d) - c[4]);
            // Written as a negation so that a NaN exponent is skipped too. A skipped term is at
            // most exp(-14), about 8e-7.
            if (!(e > -14.0f)) continue;
            const float t = std::exp(e);
            s += t;
            for (int q = 0; q < 3; ++q) g[q] += twoA * t * d[q];
        }
        first = ends[k];
        F += static_cast<float>(std::pow(static_cast<double>(s), static_cast<double>(p)));
        // An empty residue, or one whose terms were all skipped, has s = 0; for p < 1 the power
        // would be infinite, and infinity times the zero g is NaN.
        if (s > 0.0f) {
            const float f = static_cast<float>(p * std::pow(static_cast<double>(s), p - 1.0));
            for (int q = 0; q < 3; ++q) grad[q] += f * g[q];
        }
    }
    // Makes the zero level the surface: for a single atom, a point on its sphere has e = 0, s = 1
    // and F = 1, so the result is 0.
    return F - 1.0f;
}

bool loadAtomsPqrBounds(const char* path, std::vector<float>* atoms) {
    int n = 0;
    std::FILE* f = openAtomFile(path, "loadAtomsPqrBounds", &n);
    if (!f) return false;
    std::vector<float> out(6 * static_cast<size_t>(n));
    float lo[3] = {10000.0f, 10000.0f, 10000.0f}, hi[3] = {-10000.0f, -10000.0f, -10000.0f};
    for (int i = 0; i < n; ++i) {
        int residue = 0;
        double v[5];
        if (!readAtomRecord(f, &residue, v)) {
            std::fclose(f);
            std::printf("loadAtomsPqrBounds refused: atom record %d of \"%s\" is malformed\n",
                        i + 1, path);
            return false;
        }
        float* a = &out[6 * static_cast<size_t>(i)];
        a[0] = static_cast<float>(v[0]);
        a[1] = static_cast<float>(v[1]);
        a[2] = static_cast<float>(v[2]);
        // The charge v[3] is checked but not stored; the plain radius in slot 4 serves the box
        // below.
        a[3] = static_cast<float>(v[4] * v[4]);
        a[4] = static_cast<float>(v[4]);
        a[5] = static_cast<float>(residue);
        for (int k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], a[k] - a[4]);
            hi[k] = std::max(hi[k], a[k] + a[4]);
        }
    }
    std::fclose(f);
    std::printf("%f, %f, %f, %f, %f, %f\n", lo[0], hi[0], lo[1], hi[1], lo[2], hi[2]);
    atoms->swap(out);
    return true;
}

// Unlike molecularDensity, this sums over all atoms without residues or a power and subtracts
// nothing, so a point on a lone atom's sphere gives 1, not 0.
float atomDensity(const float* atoms, int count, const float x[3], float grad[3], float a) {
    float s = 0.0f;
    grad[0] = grad[1] = grad[2] = 0.0f;
    const float twoA = a + a;
    for (int i = 0; i < count; ++i) {
        const float* c = atoms + 6 * static_cast<size_t>(i);
        const float d[3] = {x[0] - c[0], x[1] - c[1], x[2] - c[2]};
        const float e = a * (Dot3(d, d) - c[3]);
        if (!(e > -14.0f)) continue;
        const float t = std::exp(e);
        s += t;
        for (int q = 0; q < 3; ++q) grad[q] += twoA * t * d[q];
    }
    return s;
}

namespace {

// Built by shifts, so the host's byte order does not matter: bytes 0, 0, 1, 2 give 258. The casts
// come first because shifting a promoted int by 24 could reach its sign bit.
uint32_t bigEndian(const unsigned char* b) {
    return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | uint32_t(b[3]);
}
float bigEndianFloat(const unsigned char* b) {
    const uint32_t u = bigEndian(b);
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

}  // namespace

bool loadRawIV(const char* path, Volume* out) {
    std::FILE* f = std::fopen(path, "rb");
    if (!f) {
        std::printf("KivelFLW refused: cannot open the volume \"%s\"\n", path);
        return false;
    }
    // Closes the file as well as printing, so every refusal after the open must go through it, and
    // none may follow the fclose below.
    auto refuse = [&](const char* why) {
        std::fclose(f);
        std::printf("KivelFLW refused: the volume \"%s\" %s\n", path, why);
        return false;
    };
    unsigned char h[68];
    if (std::fread(h, 1, 68, f) != 68) return refuse("is shorter than its header");
    Volume v;
    for (int k = 0; k < 3; ++k) {
        v.minext[k] = bigEndianFloat(h + 4 * k);
        v.maxext[k] = bigEndianFloat(h + 12 + 4 * k);
        v.dim[k] = bigEndian(h + 32 + 4 * k);
        v.span[k] = bigEndianFloat(h + 56 + 4 * k);
    }
    v.nverts = static_cast<int32_t>(bigEndian(h + 24));
    v.ncells = static_cast<int32_t>(bigEndian(h + 28));
    std::printf("minext = %f, %f, %f\n", v.minext[0], v.minext[1], v.minext[2]);
    std::printf("maxext = %f, %f, %f\n", v.maxext[0], v.maxext[1], v.maxext[2]);
    std::printf("dim    = %d, %d, %d,%d,%d\n", static_cast<int>(v.dim[0]),
                static_cast<int>(v.dim[1]), static_cast<int>(v.dim[2]), v.nverts, v.ncells);
    std::printf("span   = %f, %f, %f\n", v.span[0], v.span[1], v.span[2]);
    if (v.nverts <= 0) return refuse("has nverts <= 0");
    // Three points per axis are the fewest that give a central difference. The check also makes
    // plane at least 9, so the division by it below is never by zero.
    for (int k = 0; k < 3; ++k) {
        if (v.dim[k] < 3) return refuse("has a dimension below 3");
        if (!std::isfinite(v.minext[k]) || !std::isfinite(v.maxext[k]) ||
            !(v.maxext[k] > v.minext[k]))
            return refuse("has an empty or non-finite box");
    }
    // The values must fit in the file: 68 + 4 dim0 dim1 dim2 bytes, computed
    // without overflow (each dimension is below 2^32, so the product of two
    // fits in 64 bits; the third is checked by division).
    if (std::fseek(f, 0, SEEK_END) != 0) return refuse("cannot be measured");
    const long length = std::ftell(f);
    if (length < 68) return refuse("is shorter than its header");
    // Whole floats after the header. For a 3 x 4 x 5 grid plane is 12: a 308-byte file has room
    // 60, and 60 / 12 = 5 passes; with 307 bytes room is 59, the quotient is 4 and the grid is
    // refused.
    const uint64_t room = (static_cast<uint64_t>(length) - 68) / 4;
    const uint64_t plane = static_cast<uint64_t>(v.dim[0]) * v.dim[1];
    if (plane > room || v.dim[2] > room / plane) return refuse("is shorter than its grid");
    const size_t count = static_cast<size_t>(plane * v.dim[2]);
    if (std::fseek(f, 68, SEEK_SET) != 0) return refuse("cannot be read");
    std::vector<unsigned char> bytes(4 * count);
    if (std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size())
        return refuse("is shorter than its grid");
    std::fclose(f);
    v.values.resize(count);
    for (size_t i = 0; i < count; ++i) v.values[i] = bigEndianFloat(&bytes[4 * i]);
    *out = std::move(v);
    return true;
}

bool sampleVolumeGradient(const Volume& v, const float p[3], float g[3]) {
    float d[3], f[3];
    long i0[3];
    for (int k = 0; k < 3; ++k) {
        // The spacing comes from the box, not from span. The checks in loadRawIV keep it from
        // dividing by zero or turning negative.
        d[k] = (v.maxext[k] - v.minext[k]) / static_cast<float>(v.dim[k] - 1);
        const float t = (p[k] - v.minext[k]) / d[k];
        // The eight corners and their central-difference neighbours must lie
        // in the grid: 1 <= i0 and i0 + 2 <= dim - 1.
        if (!std::isfinite(t) || t < 1.0f || t > static_cast<float>(v.dim[k]) - 3.0f) return false;
        // t is at least 1, so truncation rounds down. With dim 10, t may reach 7: the far corner
        // is then 8 and its neighbour 9, the last index.
        i0[k] = static_cast<long>(t);
        // Repeated in integers because a large dim may be rounded when converted to float.
        if (i0[k] < 1 || i0[k] + 2 > static_cast<long>(v.dim[k]) - 1) return false;
        f[k] = (p[k] - (static_cast<float>(i0[k]) * d[k] + v.minext[k])) / d[k];
    }
    const size_t nx = v.dim[0], ny = v.dim[1];
    auto at = [&](long i, long j, long k) { return v.values[i + nx * (j + ny * k)]; };
    auto gradAt = [&](long i, long j, long k, float G[3]) {
        G[0] = (at(i + 1, j, k) - at(i - 1, j, k)) / (2 * d[0]);
        G[1] = (at(i, j + 1, k) - at(i, j - 1, k)) / (2 * d[1]);
        G[2] = (at(i, j, k + 1) - at(i, j, k - 1)) / (2 * d[2]);
    };
    g[0] = g[1] = g[2] = 0.0f;
    // The bits of c pick the corner: c = 5 is +1 in x and z, with weight f[0] (1 - f[1]) f[2]. The
    // eight weights sum to 1 up to rounding.
    for (int c = 0; c < 8; ++c) {
        const int bx = c & 1, by = (c >> 1) & 1, bz = (c >> 2) & 1;
        const float w = (bx ? f[0] : 1 - f[0]) * (by ? f[1] : 1 - f[1]) * (bz ? f[2] : 1 - f[2]);
        float G[3];
        gradAt(i0[0] + bx, i0[1] + by, i0[2] + bz, G);
        for (int q = 0; q < 3; ++q) g[q] += w * G[q];
    }
    return true;
}

}  // namespace orvex
