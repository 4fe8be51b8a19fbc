#pragma once
// The two input files of the diffusion flows, read from fixed paths relative
// to the server's working directory, and the fields evaluated from them.

#include <cstdint>
#include <string>
#include <vector>

namespace orvex {

// Atom file of the molecular flow (flow 2).
constexpr const char* kMoleculeFile = "Molecule/A_chain.pqr";
// Atom file of the bounds reader (no operation reads it).
constexpr const char* kMoleculeBoundsFile = "Molecule/macheH-CHARMM_residual_05.pqr";
// Volume of the volume-driven flow (flow 7).
constexpr const char* kVolumeFile = "waterdensitymap/ala_wat10angs.rawiv";

struct AtomSet {
    std::vector<float> atoms;  // 6 floats per atom: x, y, z, charge^2, radius^2, residue number
    std::vector<int> ends;     // per residue: atoms in residues 0 .. k
};

// Reads the ".pqr" text file: an atom count (1 .. 10^7), then per atom
// "residue name x y z charge radius" (the name one token of at most 63
// characters, numbers finite). Prints "numb_atom = %d\n", "number of residual
// = %d\n" and "numb_r = %d\n". False, with a line starting "MeanCurveFLW
// refused: ", when the file cannot be opened or does not hold that.
bool loadAtomsPqr(const char* path, AtomSet* out);

// F(x) - 1 with F = sum over residues of (sum over their atoms of
// exp(a (|x - c|^2 - R^2)))^p (terms with exponent <= -14 skipped), and its
// gradient.
float molecularDensity(const float* atoms, const int* ends, int residueCount, const float x[3],
                       float a, float p, float grad[3]);

// Reads an atom file of the same format as loadAtomsPqr into 6 floats per
// atom: x, y, z, radius^2, radius, residue number. Prints "numb_atom = %d\n",
// then the box of the atom spheres (starting from 10000 and -10000) as
// "%f, %f, %f, %f, %f, %f\n" (x min, x max, y min, y max, z min, z max).
// False, with a line starting "loadAtomsPqrBounds refused: ", on the
// refusals of loadAtomsPqr; atoms then unchanged.
bool loadAtomsPqrBounds(const char* path, std::vector<float>* atoms);

// The sum s of exp(a (|x - c|^2 - R^2)) over the atoms (6 floats each in the
// layout of loadAtomsPqrBounds; terms with exponent <= -14 skipped), and its
// gradient.
float atomDensity(const float* atoms, int count, const float x[3], float grad[3], float a);

struct Volume {
    float minext[3], maxext[3];
    int32_t nverts = 0, ncells = 0;
    uint32_t dim[3] = {0, 0, 0};
    float span[3];
    std::vector<float> values;  // x fastest, z slowest
};

// Reads a RawIV file (big-endian header of 68 bytes, then dim0 dim1 dim2
// float32 values). Prints the four header lines. False, with a line starting
// "KivelFLW refused: ", when the file cannot be opened, is shorter than its
// header says, nverts <= 0, a dimension is below 3, or the box is empty or not
// finite.
bool loadRawIV(const char* path, Volume* out);

// Trilinear blend of the central-difference gradients at the eight grid
// points around p. False (g untouched) when those points or their neighbours
// fall outside the grid.
bool sampleVolumeGradient(const Volume& v, const float p[3], float g[3]);

}  // namespace orvex
