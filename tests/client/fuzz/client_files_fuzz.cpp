// libFuzzer entry for one of the client's file readers, chosen when built
// (ORVEX_FUZZ_READER: mesh, particles3d, particles2d, apatch). Each input is
// written to a scratch file and read back; a reader that accepts it must give
// a consistent result, checked here, and none may crash, leak or overflow.
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "client/app/ClientFiles.h"

namespace {

using namespace orvex;

void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "accepted file breaks: %s\n", what);
        std::abort();
    }
}

// The input as a file of its own, removed again when the reader is done.
class ScratchFile {
public:
    ScratchFile(const char* name, const uint8_t* data, size_t size)
        : path_("/tmp/orvex-fuzz-" + std::to_string(getpid()) + "-" + name) {
        std::FILE* f = std::fopen(path_.c_str(), "wb");
        if (!f) std::abort();
        if (size && std::fwrite(data, 1, size, f) != size) std::abort();
        std::fclose(f);
    }
    ~ScratchFile() { unlink(path_.c_str()); }
    QString name() const { return QString::fromStdString(path_); }

private:
    std::string path_;
};

[[maybe_unused]] void fuzzMesh(const uint8_t* data, size_t size) {
    if (size == 0) return;
    // The first byte picks the kind, as the file name would.
    const char* name = data[0] & 1 ? "input.pts" : "input.raw";
    GeometryObj g;
    const ScratchFile file(name, data + 1, size - 1);
    if (readMeshFile(file.name(), g) != ReadStatus::Ok) return;
    check(g.nverts >= 0 && g.vertArray.length() == 3u * static_cast<CORBA::ULong>(g.nverts),
          "vertex count");
    check(g.nfaces >= 0 && g.faceArray.length() == 3u * static_cast<CORBA::ULong>(g.nfaces),
          "face count");
    for (CORBA::ULong i = 0; i < g.vertArray.length(); ++i)
        check(std::isfinite(g.vertArray[i]), "finite coordinates");
    for (CORBA::ULong i = 0; i < g.faceArray.length(); ++i)
        check(g.faceArray[i] >= 0 && g.faceArray[i] < g.nverts, "face index in range");
}

[[maybe_unused]] void fuzzParticles(const uint8_t* data, size_t size, bool threeD) {
    Particles p;
    const ScratchFile file("input.txt", data, size);
    if ((threeD ? readParticles3D(file.name(), p) : readParticles2D(file.name(), p)) !=
        ReadStatus::Ok)
        return;
    check(p.wire.size() == p.records.size() * (threeD ? 4 : 3), "wire length");
    for (float v : p.wire) check(std::isfinite(v), "finite wire values");
    if (!threeD) {
        scaleParticles2D(p.records);
        for (const auto& r : p.records)
            for (float v : r) check(std::isfinite(v), "finite scaled records");
    }
}

[[maybe_unused]] void fuzzAPatch(const uint8_t* data, size_t size) {
    APatchFile f;
    const ScratchFile file("input.patch", data, size);
    if (readAPatchFile(file.name(), f) != ReadStatus::Ok) return;
    check(f.numPts >= 0 && f.pts.length() == 3u * static_cast<CORBA::ULong>(f.numPts), "points");
    check(f.numTris >= 0 && f.tris.length() == 3u * static_cast<CORBA::ULong>(f.numTris),
          "triangles");
    check(f.patches.length() == static_cast<CORBA::ULong>(f.numTris), "patch records");
    check(f.polys.length() == 64, "polynomial records");
    for (CORBA::ULong i = 0; i < f.tris.length(); ++i)
        check(f.tris[i] >= 0 && f.tris[i] < f.numPts, "triangle index in range");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
#if ORVEX_FUZZ_READER == 1
    fuzzMesh(data, size);
#elif ORVEX_FUZZ_READER == 2
    fuzzParticles(data, size, true);
#elif ORVEX_FUZZ_READER == 3
    fuzzParticles(data, size, false);
#elif ORVEX_FUZZ_READER == 4
    fuzzAPatch(data, size);
#else
#error "ORVEX_FUZZ_READER must be 1 .. 4"
#endif
    return 0;
}
