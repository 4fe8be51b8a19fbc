// Readers of the client's data files and the writer of ".raw" meshes.
//
// Every reader takes the file as a stream of white-space separated tokens and
// checks each value it takes: counts must not be negative nor announce more values
// than the file holds (checked without overflow, whatever the count), indices must lie in range,
// and every token read as a number must be a finite number in C notation (locale-independent). A
// file that fails a check is refused as a whole (ReadStatus::Malformed or BadIndex) and the output
// is left in an unspecified but valid state; nothing is sent by the callers then.
// Running out of memory while reading refuses the file as Malformed.
// The readers print nothing and show no box: the window decides what to report.
// Given a ReadProblem, a reader that refuses a file says where and why: the line
// (from 1), what it expected there and what it found.
#pragma once

#include <Orvex.hh>

#include <QString>

#include <array>
#include <vector>

namespace orvex {

enum class ReadStatus {
    Ok,
    NameTooShort,  // file name shorter than 4 characters
    Unsupported,   // mesh reader: the name ends neither in "raw" nor in "pts"
    CannotOpen,    // the file cannot be opened for reading
    BadIndex,      // a face index outside the vertex range (after the base decision)
    Malformed,     // missing values, a negative or oversized count, a token that is no number
};

// Where and why a file was refused.
struct ReadProblem {
    int line = 0;      // 0: the file as a whole (it cannot be opened, or its name)
    QString expected;  // what the reader expected there
    QString found;     // what it found ("the end of the file" past the last value)
    // "line 3: expected ..., found ..." (or "expected ..." without a line).
    QString text() const;
};

// Mesh (".raw": "V F", V x y z, F i j k) or point set (".pts": "V", V x y z) by the
// last three characters of the name (case-sensitive). Fills `out` with item counts
// (nverts = V, nfaces = F, the rest empty). Face indices are stored zero-based:
// when the largest index equals V the file is taken as one-based and shifted.
ReadStatus readMeshFile(const QString& fileName, GeometryObj& out, ReadProblem* problem = nullptr);

// Writes the first nverts vertices and nfaces triangles of `obj` as a ".raw" file
// (reals in the shortest form that reads back as the same float). Counts larger
// than the arrays hold are clamped to what the arrays hold. The file is written
// beside the target and takes its place only once complete, so a failed write
// leaves an existing file as it was. Returns false and sets *error when the file
// cannot be created or written completely.
bool writeMeshFile(const QString& fileName, const GeometryObj& obj, QString* error);

// The similarity the server applies to a surface it receives: it moves the centre
// of the bounding box to the origin and scales by `factor` so that the largest
// extent spans 6 (factor 1 when all points coincide). Results of the surface
// operations come back in that frame; toFile undoes it.
struct UploadFrame {
    double centre[3] = {0.0, 0.0, 0.0};
    double factor = 1.0;
    bool identity() const {
        return factor == 1.0 && centre[0] == 0.0 && centre[1] == 0.0 && centre[2] == 0.0;
    }
};
// The frame the server gives `nverts` points (x y z each), computed as it does.
UploadFrame uploadFrameOf(const FloatSeq& points, CORBA::Long nverts);

// What Save writes for the geometry the view shows: corners at identical
// positions become one vertex (the server sends a triangle soup), faces keep
// their corner order, and every vertex is taken back from `frame` into the
// coordinates of the file the surface came from. Without faces (a point set) the
// vertices are kept as they are, only taken out of the frame. Item counts in and out.
GeometryObj meshForSaving(const GeometryObj& shown, const UploadFrame& frame);

// Particles for the meshing pipelines. `wire` goes to the server unscaled (4 floats
// per particle in 3-D, 3 in 2-D); `records` are (x, y, z, radius) for the view.
struct Particles {
    std::vector<float> wire;
    std::vector<std::array<float, 4>> records;
};

// 3-D particles: records of four reals, no header, up to the end of the file. A
// last record cut short by the end of the file counts, its missing values 0. A token
// that is not a number ends the reading with Malformed. So does content of another
// kind: a line other than the last that holds no whole records (the "V F" header
// of a triangle mesh), or a negative radius.
ReadStatus readParticles3D(const QString& fileName, Particles& out, ReadProblem* problem = nullptr);

// 2-D particles: a count N, then N records x y radius. N must be non-negative and
// the file must hold all N records. The view records get z = 0 and are scaled by
// scaleParticles2D. Refused as Malformed besides: a first line holding more than the
// count (a mesh's "V F" header), a line other than the last that holds no whole
// records, and a negative radius.
ReadStatus readParticles2D(const QString& fileName, Particles& out, ReadProblem* problem = nullptr);

// Centres the 2-D view records on the origin and scales them so that the larger
// extent spans 6 units. An axis of zero extent, or of one so small that 6 / extent
// is not finite (a denormal), does not take part in choosing the factor; when
// neither axis does (one particle, all on one spot), or the factor would make a
// radius infinite, the records are only centred. Finite records stay finite.
void scaleParticles2D(std::vector<std::array<float, 4>>& records);

// The merge length the 2-D Voronoi dialog starts from for records scaled by
// scaleParticles2D: 0.1, or less where the particles lie closer: a quarter of
// their smallest spacing (merging longer edges would merge vertices of
// different cells), cut to three significant digits so that the number shown
// does not exceed it. The server lowers a merge length that is still too long
// for its circles, with a line.
float quadMergeLengthDefault(const std::vector<std::array<float, 4>>& records);

// Everything a ".patch" file holds, ready for readAPatch.
struct APatchFile {
    CORBA::Long numTris = 0;
    CORBA::Long numPts = 0;
    LongSeq tris;
    FloatSeq pts;
    NurbInfoSeq patches;
    BernPolyInfoSeq polys;
    PatchFitInfo info{};
};

// Reads an A-patch file (mesh, per-face patch records, 64 polynomial records and
// the parameter line of 21 values). Triangle indices must lie in [0, V).
ReadStatus readAPatchFile(const QString& fileName, APatchFile& out, ReadProblem* problem = nullptr);

// One step of the token stream, exposed for readBernPolyInfo and its tests.
class TokenStream {
public:
    explicit TokenStream(QByteArray data) : m_data(std::move(data)) {}
    bool readInt(long& value);
    bool readReal(double& value);
    bool readFloat(float& value);
    bool atEnd();
    // The line (from 1) of the last token taken (when a read found none, of the
    // last value before the end); and that token as text ("the end of the file"
    // when the read found none).
    int line() const { return m_tokenLine; }
    QString found() const;
    // A loose upper bound of the tokens left (each takes a byte and a separator),
    // used to refuse counts before sizing arrays by them.
    qint64 maxTokensLeft() const { return (m_data.size() - m_pos + 1) / 2; }

private:
    bool nextToken(const char*& begin, const char*& end);
    QByteArray m_data;
    qsizetype m_pos = 0;
    int m_line = 1;       // line of m_pos
    int m_tokenLine = 1;  // line of the last token, or of the end
    const char* m_tokenBegin = nullptr;
    const char* m_tokenEnd = nullptr;
};

// Reads one polynomial record (barydim, tensordim, barydegree, tensor degrees,
// coefficient count and coefficients, simplex vertices, tensor intervals).
// Returns false on a short or malformed record.
bool readBernPolyInfo(TokenStream& in, BernPolyInfo& poly);

}  // namespace orvex
