/*
 * Reads surface, particle and patch text files into CORBA structures and particle arrays, and
 * writes surfaces back. The readers that take a file name run an unguarded twin under a shared
 * guard for memory failures; the twin loads the whole file, hands the bytes to a TokenStream and
 * pulls values in file order, testing a count from the file against the values still left before
 * sizing arrays with it. A refusal returns a status and, if the caller passed a ReadProblem, says
 * where and why. The output may be partly filled by then, so it is to be used only on Ok. For
 * saving, meshForSaving undoes a frame such as uploadFrameOf works out, and writeMeshFile puts the
 * result on disk.
 */
#include "client/app/ClientFiles.h"

#include <QFile>
#include <QSaveFile>
#include <QTextStream>

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <unordered_map>
#include <utility>

#include "base/ClosestPair.h"

namespace orvex {

namespace {

// Written out instead of calling std::isspace, which follows the locale and is undefined for a
// negative char, as bytes above 0x7f are where char is signed.
bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// readAll hands back what it got even when reading fails part way, so the error is tested
// afterwards. On false, data may hold the beginning of the file.
bool readWholeFile(const QString& fileName, QByteArray& data) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) return false;
    data = file.readAll();
    return file.error() == QFileDevice::NoError;
}

// A long may have 64 bits while CORBA::Long has 32, so a parsed value is tested here before it is
// narrowed.
bool fitsLong32(long v) {
    return v >= std::numeric_limits<CORBA::Long>::min() &&
           v <= std::numeric_limits<CORBA::Long>::max();
}

// Largest count of items of `per` values each that a sequence (32-bit length)
// and an int count can hold.
constexpr std::int64_t kMaxItems = std::numeric_limits<CORBA::Long>::max();
// For per = 3 the limit is 2147483647 / 3 = 715827882, so that 3 * n still fits in 32 bits.
std::int64_t maxItems(std::int64_t per) { return kMaxItems / per; }

// Whether `n` items of `per` values each fit both into `room` values and into
// a sequence. Division instead of multiplication: a count from the file may be
// anything up to 2^63 - 1.
bool countFits(long n, std::int64_t per, std::int64_t room) {
    // The division rounds down, so a part item does not count: room 14 with per 3 allows 4 items.
    // The test for a negative room is needed because -1 / 3 is 0, which would let n = 0 pass. per
    // must not be 0.
    return n >= 0 && n <= maxItems(per) && room >= 0 && n <= room / per;
}

// Runs a reader; running out of memory on a file that passed the count checks
// (or a container refusing its size) refuses the file as malformed.
template <class Read>
ReadStatus refusingOnAllocationFailure(Read read, ReadProblem* problem) {
    // Both handlers are empty on purpose: control falls through to the one refusal below. Any
    // other exception passes on to the caller.
    try {
        return read();
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    if (problem)
        *problem = {0, QStringLiteral("a file small enough for this computer's memory"), QString()};
    return ReadStatus::Malformed;
}

// The whole-file refusals every reader shares.
ReadStatus cannotOpen(ReadProblem* problem, const QString& fileName) {
    // Opens the file a second time to learn which step failed: if it opens now, the reading is
    // blamed, otherwise the system's own error text is given.
    if (problem) {
        QFile file(fileName);
        const bool opened = file.open(QIODevice::ReadOnly);
        *problem = {0, QStringLiteral("a file that can be read"),
                    opened ? QStringLiteral("one that cannot be read to its end")
                           : QStringLiteral("\"%1\"").arg(file.errorString())};
    }
    return ReadStatus::CannotOpen;
}

}  // namespace

// The readers proper; the public entry points below run them under
// refusingOnAllocationFailure.
ReadStatus readMeshFileUnguarded(const QString& fileName, GeometryObj& out, ReadProblem* problem);
ReadStatus readParticles3DUnguarded(const QString& fileName, Particles& out, ReadProblem* problem);
ReadStatus readParticles2DUnguarded(const QString& fileName, Particles& out, ReadProblem* problem);
ReadStatus readAPatchFileUnguarded(const QString& fileName, APatchFile& out, ReadProblem* problem);

// Gives the next run of non-space characters as a pointer pair into m_data; nothing is copied, so
// the pair is good only as long as m_data is unchanged. The same pair is remembered for found(),
// which lets a refusal quote the value read last.
bool TokenStream::nextToken(const char*& begin, const char*& end) {
    const bool more = !atEnd();
    const char* data = m_data.constData();
    // The null pair is how found() knows that the end was reached. m_tokenLine is left alone here.
    if (!more) {
        // The end is reported on the line of the last value (past a final line break).
        m_tokenBegin = m_tokenEnd = nullptr;
        return false;
    }
    // atEnd() has already skipped the white space, so m_line is the line the token starts on, and
    // there is at least one character to take.
    m_tokenLine = m_line;
    qsizetype stop = m_pos;
    while (stop < m_data.size() && !isSpace(data[stop])) ++stop;
    begin = m_tokenBegin = data + m_pos;
    end = m_tokenEnd = data + stop;
    m_pos = stop;
    return true;
}

// Not a mere query: it moves past white space and counts the lines on the way. Calling it again
// before the next read changes nothing. Only '\n' counts as a line break, so "\r\n" counts once,
// in step with valuesPerLine.
bool TokenStream::atEnd() {
    const char* data = m_data.constData();
    while (m_pos < m_data.size() && isSpace(data[m_pos])) {
        if (data[m_pos] == '\n') ++m_line;
        ++m_pos;
    }
    return m_pos >= m_data.size();
}

QString TokenStream::found() const {
    if (!m_tokenBegin) return QStringLiteral("the end of the file");
    // A long or binary token is shown shortened, with what cannot be printed as '?'.
    const qsizetype shown = std::min<qsizetype>(m_tokenEnd - m_tokenBegin, 24);
    QString text;
    for (qsizetype i = 0; i < shown; ++i) {
        // Through unsigned char, so that bytes from 0x80 up compare as large values and become '?'
        // instead of turning negative.
        const unsigned char c = static_cast<unsigned char>(m_tokenBegin[i]);
        text += (c >= 0x20 && c < 0x7f) ? QChar(c) : QChar('?');
    }
    if (m_tokenEnd - m_tokenBegin > shown) text += QStringLiteral("...");
    return QStringLiteral("\"%1\"").arg(text);
}

QString ReadProblem::text() const {
    QString t = line > 0 ? QStringLiteral("line %1: expected %2").arg(line).arg(expected)
                         : QStringLiteral("expected %1").arg(expected);
    if (!found.isEmpty()) t += QStringLiteral(", found ") + found;
    return t;
}

namespace {

// Records where and why the file was refused, and gives the refusal back.
ReadStatus refuse(ReadProblem* problem, ReadStatus status, const TokenStream& in,
                  const QString& expected) {
    // Quotes the token read last, so it has to be called before anything more is read from the
    // stream. The caller may pass a null problem; the status is returned all the same.
    if (problem) {
        problem->line = in.line();
        problem->expected = expected;
        problem->found = in.found();
    }
    return status;
}

// For a cause that lies before the token read last, such as a wrong header or an index noticed
// only after all the triangles were read.
ReadStatus refuseAt(ReadProblem* problem, ReadStatus status, int line, const QString& expected,
                    const QString& found) {
    if (problem) {
        problem->line = line;
        problem->expected = expected;
        problem->found = found;
    }
    return status;
}

// Values on each line of `data` (index 0 is line 1).
std::vector<int> valuesPerLine(const QByteArray& data) {
    // The text "1 2", a line break and "3" gives {2, 1}. Empty data gives {0}, and a final line
    // break adds a 0 at the end, so the result has at least one entry.
    std::vector<int> counts(1, 0);
    bool inToken = false;
    for (const char c : data) {
        if (c == '\n') {
            counts.push_back(0);
            inToken = false;
        } else if (isSpace(c)) {
            inToken = false;
        } else if (!inToken) {
            ++counts.back();
            inToken = true;
        }
    }
    return counts;
}

// The first line before the last one holding values whose count is not a multiple
// of `per` (a record split across lines, or another kind of file), or 0.
int lineWithPartRecords(const std::vector<int>& counts, int per, int from) {
    int last = 0;
    for (int i = 0; i < static_cast<int>(counts.size()); ++i)
        if (counts[i] > 0) last = i;
    for (int i = from; i < last; ++i)
        if (counts[i] % per != 0) return i + 1;
    return 0;
}

}  // namespace

// The whole token must be a number: "3.5" and "12abc" stop the parser before the end and are
// refused, as is a value too large for long. The token is used up even then, and value may have
// been changed.
bool TokenStream::readInt(long& value) {
    const char *begin, *end;
    if (!nextToken(begin, end)) return false;
    // from_chars does not accept a leading plus sign, so it is stepped over here.
    if (begin < end && *begin == '+') ++begin;
    auto [ptr, ec] = std::from_chars(begin, end, value);
    return ec == std::errc() && ptr == end;
}

// from_chars reads a decimal point whatever the locale. It also accepts "inf" and "nan", which is
// why the result is tested for being finite.
bool TokenStream::readReal(double& value) {
    const char *begin, *end;
    if (!nextToken(begin, end)) return false;
    if (begin < end && *begin == '+') ++begin;
    auto [ptr, ec] = std::from_chars(begin, end, value, std::chars_format::general);
    return ec == std::errc() && ptr == end && std::isfinite(value);
}

// Reads as double first, then narrows. The range test must come before the cast, which is
// undefined beyond the float range; a tiny value such as 1e-60 simply becomes 0. On failure value
// is left as it was, so callers can pass an array element directly.
bool TokenStream::readFloat(float& value) {
    double d;
    if (!readReal(d) || std::fabs(d) > FLT_MAX) return false;
    value = static_cast<float>(d);
    return true;
}

// ---------------------------------------------------------------------------
ReadStatus readMeshFile(const QString& fileName, GeometryObj& out, ReadProblem* problem) {
    return refusingOnAllocationFailure(
        [&] { return readMeshFileUnguarded(fileName, out, problem); }, problem);
}

// Reads a "raw" mesh (two counts, vertices, triangles) or a "pts" cloud (one count, points)
// through the same steps. For a cloud nf stays 0, so the triangle loop does not run and the index
// tests pass on their starting values.
ReadStatus readMeshFileUnguarded(const QString& fileName, GeometryObj& out, ReadProblem* problem) {
    // For refusals made before there is a stream to take a line from.
    const auto whole = [&](ReadStatus status, const char* expected) {
        if (problem) *problem = {0, QString::fromLatin1(expected), QString()};
        return status;
    };
    if (fileName.size() < 4)
        return whole(ReadStatus::NameTooShort, "a file name of at least 4 characters");
    // The last three characters are compared as they stand: no dot is looked for, and "RAW" in
    // capitals is refused.
    const QString kind = fileName.right(3);
    const bool mesh = kind == QLatin1String("raw");
    if (!mesh && kind != QLatin1String("pts"))
        return whole(ReadStatus::Unsupported, "a name ending in \"raw\" or \"pts\"");

    QByteArray data;
    if (!readWholeFile(fileName, data)) return cannotOpen(problem, fileName);
    TokenStream in(std::move(data));

    long nv = 0, nf = 0;
    const QString header = mesh ? QStringLiteral("the vertex count and the triangle count")
                                : QStringLiteral("the point count");
    if (!in.readInt(nv)) return refuse(problem, ReadStatus::Malformed, in, header);
    if (mesh && !in.readInt(nf)) return refuse(problem, ReadStatus::Malformed, in, header);
    // Measured after the header, so the counts are held against what can still follow. The
    // vertices are tested first; only then is 3 * nv sure not to overflow and the remainder not
    // negative. With room for 30 values and 5 vertices, 15 are left, enough for at most 5
    // triangles.
    const std::int64_t room = in.maxTokensLeft();
    if (!countFits(nv, 3, room) || !countFits(nf, 3, room - 3 * static_cast<std::int64_t>(nv)))
        return refuseAt(problem, ReadStatus::Malformed, 1,
                        mesh ? QStringLiteral("counts that are not negative and that the "
                                              "file holds (3 values per vertex and triangle)")
                             : QStringLiteral("a count that is not negative and that the file "
                                              "holds (3 values per point)"),
                        mesh ? QStringLiteral("%1 vertices and %2 triangles").arg(nv).arg(nf)
                             : QStringLiteral("%1 points").arg(nv));

    // Up to here a refusal leaves out as the caller had it; from here on its old contents are
    // gone.
    out.npoints = 0;
    out.nlines = 0;
    out.pointArray.length(0);
    out.lineArray.length(0);
    out.normalArray.length(0);
    out.colorArray.length(0);
    out.vertArray.length(static_cast<CORBA::ULong>(3 * nv));
    out.faceArray.length(static_cast<CORBA::ULong>(3 * nf));
    out.nverts = static_cast<CORBA::Long>(nv);
    out.nfaces = static_cast<CORBA::Long>(nf);

    // Value i belongs to vertex i / 3 + 1 as people count: i = 7 is the y of vertex 3.
    for (long i = 0; i < 3 * nv; ++i) {
        float v;
        if (!in.readFloat(v))
            return refuse(problem, ReadStatus::Malformed, in,
                          QStringLiteral("the coordinates x y z of %1 %2 of %3 (finite numbers)")
                              .arg(mesh ? QStringLiteral("vertex") : QStringLiteral("point"))
                              .arg(i / 3 + 1)
                              .arg(nv));
        out.vertArray[static_cast<CORBA::ULong>(i)] = v;
    }

    // These starting values let an empty triangle list through: -1 is neither nv nor above it, and
    // nv + 2 is not negative. Any acceptable index is below nv + 2, so the first one replaces it.
    long largest = -1;
    long smallest = nv + 2;
    int largestLine = 0, smallestLine = 0;
    for (long i = 0; i < 3 * nf; ++i) {
        long index;
        if (!in.readInt(index))
            return refuse(problem, ReadStatus::Malformed, in,
                          QStringLiteral("the three vertex indices of triangle %1 of %2 (whole "
                                         "numbers)")
                              .arg(i / 3 + 1)
                              .arg(nf));
        // The strict comparisons keep the line where the extreme value first occurs, which is the
        // one worth reporting.
        if (index > largest) largest = index, largestLine = in.line();
        if (index < smallest) smallest = index, smallestLine = in.line();
        // Out-of-range values are refused below; keep what is stored representable.
        out.faceArray[static_cast<CORBA::ULong>(i)] =
            fitsLong32(index) ? static_cast<CORBA::Long>(index) : -1;
    }

    // One-based files are recognised by their largest index being V.
    const QString range =
        QStringLiteral("vertex indices from 0 to %1 (or from 1 to %2)").arg(nv - 1).arg(nv);
    // With 4 vertices, indices 1 to 4 have the largest equal to 4 and are shifted to 0 to 3. This
    // can be decided only after the last triangle, hence the second pass. A file whose largest
    // index is below nv is taken as zero-based and left alone.
    if (largest == nv) {
        for (CORBA::ULong i = 0; i < out.faceArray.length(); ++i) out.faceArray[i] -= 1;
        smallest -= 1;
    } else if (largest > nv) {
        return refuseAt(problem, ReadStatus::BadIndex, largestLine, range,
                        QStringLiteral("index %1").arg(largest));
    }
    // Also catches a file that uses both 0 and nv: the shift takes its 0 to -1. The message adds
    // the 1 back so that it names the number written in the file. With no vertices at all, an
    // index 0 ends here too.
    if (smallest < 0)
        return refuseAt(problem, ReadStatus::BadIndex, smallestLine,
                        largest == nv ? QStringLiteral("indices from 1 to %1 only, as the "
                                                       "largest index %1 makes them one-based")
                                            .arg(nv)
                                      : range,
                        QStringLiteral("index %1").arg(largest == nv ? smallest + 1 : smallest));
    return ReadStatus::Ok;
}

// Writes the layout readMeshFile takes for a "raw" file, with the indices as they are stored.
// Normals, colours and lines are not written. Returning before commit() makes QSaveFile drop the
// new text. error may be null.
bool writeMeshFile(const QString& fileName, const GeometryObj& obj, QString* error) {
    // Written beside the target and renamed over it only when complete: a failed
    // write leaves an existing file as it was.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        if (error) *error = file.errorString();
        return false;
    }
    // The declared count and the array may disagree, so the smaller one is written. A negative
    // count becomes 0 first, since as an unsigned number it would be huge.
    const CORBA::ULong nv =
        std::min<CORBA::ULong>(obj.nverts > 0 ? obj.nverts : 0, obj.vertArray.length() / 3);
    const CORBA::ULong nf =
        std::min<CORBA::ULong>(obj.nfaces > 0 ? obj.nfaces : 0, obj.faceArray.length() / 3);
    QTextStream out(&file);
    out << nv << ' ' << nf << '\n';
    // The shortest text that reads back as the same float: a saved surface opens
    // at the very coordinates it had.
    const auto real = [](float v) {
        // The shortest form of a float takes well under 32 characters, so the buffer has room to
        // spare.
        char buf[32];
        const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
        return QString::fromLatin1(buf, ec == std::errc() ? static_cast<int>(end - buf) : 0);
    };
    for (CORBA::ULong i = 0; i < nv; ++i)
        out << real(obj.vertArray[3 * i]) << ' ' << real(obj.vertArray[3 * i + 1]) << ' '
            << real(obj.vertArray[3 * i + 2]) << '\n';
    for (CORBA::ULong i = 0; i < nf; ++i)
        out << obj.faceArray[3 * i] << ' ' << obj.faceArray[3 * i + 1] << ' '
            << obj.faceArray[3 * i + 2] << '\n';
    // The flush comes before the status test, because text still waiting in the stream's buffer
    // has not yet had its chance to fail. commit() is reached only with a clean status, and it is
    // the step that replaces the target.
    out.flush();
    if (out.status() != QTextStream::Ok || !file.commit()) {
        if (error) *error = file.errorString();
        return false;
    }
    return true;
}

// Finds the centre of the points' bounding box and the factor that brings its longest side to 6.
// Without a whole point the frame is returned as it was constructed.
UploadFrame uploadFrameOf(const FloatSeq& points, CORBA::Long nverts) {
    UploadFrame frame;
    const CORBA::Long n = std::min<CORBA::Long>(nverts, points.length() / 3);
    if (n <= 0) return frame;
    // In double, from the first point, as the server measures the box.
    double lo[3], hi[3];
    for (int k = 0; k < 3; ++k) lo[k] = hi[k] = points[k];
    for (CORBA::Long i = 1; i < n; ++i)
        for (int k = 0; k < 3; ++k) {
            const double c = points[3 * i + k];
            lo[k] = std::min(lo[k], c);
            hi[k] = std::max(hi[k], c);
        }
    bool haveFactor = false;
    for (int k = 0; k < 3; ++k) {
        frame.centre[k] = (hi[k] + lo[k]) / 2.0;
        const double extent = hi[k] - lo[k];
        // The smallest factor wins, so the longest side decides: extents 2, 3 and 12 ask for 3, 2
        // and 0.5, and 0.5 is taken. An axis without extent is passed over, which avoids dividing
        // by zero for a flat mesh; if all three are flat the factor becomes 1.
        if (extent > 0.0 && (!haveFactor || 6.0 / extent < frame.factor)) {
            frame.factor = 6.0 / extent;
            haveFactor = true;
        }
    }
    if (!haveFactor) frame.factor = 1.0;
    return frame;
}

namespace {

// Three floats leave no padding between them, which both the memcmp here and the 12-byte copy in
// CornerHash rely on. A field of another size would break them.
struct CornerKey {
    float x, y, z;
    bool operator==(const CornerKey& o) const {
        // Bit patterns, so that +0 and -0 (and nothing else) stay apart as the
        // positions they are; a position compares equal to itself.
        return std::memcmp(this, &o, sizeof o) == 0;
    }
};
// Hashes the same bits that operator== compares, as the map requires: equal keys must give equal
// hashes. The products wrap modulo 2^64, which is well defined for unsigned numbers.
struct CornerHash {
    std::size_t operator()(const CornerKey& k) const {
        std::uint32_t b[3];
        std::memcpy(b, &k, sizeof b);
        std::uint64_t h = 1469598103934665603ULL;
        for (std::uint32_t v : b) h = (h ^ v) * 1099511628211ULL;
        return static_cast<std::size_t>(h);
    }
};

}  // namespace

// Joins vertices at the same position, renumbers the triangles to match, and takes the coordinates
// back out of the frame. Lines, normals and colours are not carried over. The joining compares the
// shown floats, before the frame is undone, so rounding in that step cannot split or join corners.
GeometryObj meshForSaving(const GeometryObj& shown, const UploadFrame& frame) {
    const CORBA::ULong nv =
        std::min<CORBA::ULong>(shown.nverts > 0 ? shown.nverts : 0, shown.vertArray.length() / 3);
    const CORBA::ULong nf =
        std::min<CORBA::ULong>(shown.nfaces > 0 ? shown.nfaces : 0, shown.faceArray.length() / 3);
    GeometryObj out;
    out.npoints = out.nlines = 0;
    // New index for each shown vertex: positions A B A C give {0, 1, 0, 2}, with three vertices
    // kept.
    std::vector<CORBA::Long> remap(nv);
    std::vector<float> kept;
    kept.reserve(3 * static_cast<std::size_t>(nv));
    std::unordered_map<CornerKey, CORBA::Long, CornerHash> seen;
    if (nf > 0) seen.reserve(nv);
    for (CORBA::ULong i = 0; i < nv; ++i) {
        const CornerKey key{shown.vertArray[3 * i], shown.vertArray[3 * i + 1],
                            shown.vertArray[3 * i + 2]};
        // Only a mesh with triangles has its vertices joined; in a plain point cloud repeated
        // points stay separate.
        if (nf > 0) {
            // The next free index is offered with the key. If the position is already known,
            // emplace ignores the offer and at->second is the index given earlier.
            const auto [at, added] = seen.emplace(key, static_cast<CORBA::Long>(kept.size() / 3));
            remap[i] = at->second;
            if (!added) continue;
        } else {
            remap[i] = static_cast<CORBA::Long>(kept.size() / 3);
        }
        kept.insert(kept.end(), {key.x, key.y, key.z});
    }
    out.vertArray.length(static_cast<CORBA::ULong>(kept.size()));
    for (CORBA::ULong i = 0; i < out.vertArray.length(); ++i) {
        const int k = static_cast<int>(i % 3);
        // The identity frame is treated apart so that the coordinates stay the same to the last
        // bit. Otherwise a shown 1.5 with factor 0.5 and centre 10 becomes 1.5 / 0.5 + 10 = 13.
        out.vertArray[i] = frame.identity()
                               ? kept[i]
                               : static_cast<float>(kept[i] / frame.factor + frame.centre[k]);
    }
    out.nverts = static_cast<CORBA::Long>(kept.size() / 3);
    out.faceArray.length(3 * nf);
    for (CORBA::ULong i = 0; i < 3 * nf; ++i) {
        const CORBA::Long v = shown.faceArray[i];
        // An index outside the shown vertices cannot be saved as a face of them.
        out.faceArray[i] = v >= 0 && static_cast<CORBA::ULong>(v) < nv ? remap[v] : 0;
    }
    out.nfaces = static_cast<CORBA::Long>(nf);
    return out;
}

// ---------------------------------------------------------------------------
ReadStatus readParticles3D(const QString& fileName, Particles& out, ReadProblem* problem) {
    return refusingOnAllocationFailure(
        [&] { return readParticles3DUnguarded(fileName, out, problem); }, problem);
}

// The file states no count, so wire simply grows until the values run out, and the number of
// particles follows from its size. An empty file is accepted and gives no particles.
ReadStatus readParticles3DUnguarded(const QString& fileName, Particles& out, ReadProblem* problem) {
    QByteArray data;
    if (!readWholeFile(fileName, data)) return cannotOpen(problem, fileName);
    // Has to be done before the bytes are moved into the stream, which leaves data without them.
    const std::vector<int> perLine = valuesPerLine(data);
    TokenStream in(std::move(data));
    out.wire.clear();
    out.records.clear();
    while (!in.atEnd()) {
        float v;
        if (!in.readFloat(v))
            return refuse(problem, ReadStatus::Malformed, in,
                          QStringLiteral("a particle record x y z radius (four numbers)"));
        // A remainder of 3 means that x, y and z of the current record are in, so v is its radius.
        if (out.wire.size() % 4 == 3 && v < 0.0f)
            return refuse(problem, ReadStatus::Malformed, in,
                          QStringLiteral("a radius that is not negative"));
        out.wire.push_back(v);
    }
    // A triangle mesh ("V F", then vertices and triangles of three values) or a
    // 2-D particle file reads as numbers too; its lines give it away.
    if (const int line = lineWithPartRecords(perLine, 4, 0))
        return refuseAt(problem, ReadStatus::Malformed, line,
                        QStringLiteral("whole records x y z radius, four values each (a 3-D "
                                       "particle file has no header; a triangle mesh opens "
                                       "with File/Open)"),
                        QStringLiteral("%1 values").arg(perLine[line - 1]));
    // A record cut short by the end of the file still counts; its missing values are 0.
    out.wire.resize((out.wire.size() + 3) / 4 * 4, 0.0f);
    // The limit is 2147483647 / 4 = 536870911 particles, so that the length of wire fits a
    // sequence.
    if (out.wire.size() / 4 > static_cast<std::size_t>(maxItems(4)))
        return refuse(problem, ReadStatus::Malformed, in, QStringLiteral("fewer particles"));
    const size_t n = out.wire.size() / 4;
    out.records.resize(n);
    for (size_t i = 0; i < n; ++i)
        out.records[i] = {out.wire[4 * i], out.wire[4 * i + 1], out.wire[4 * i + 2],
                          out.wire[4 * i + 3]};
    return ReadStatus::Ok;
}

ReadStatus readParticles2D(const QString& fileName, Particles& out, ReadProblem* problem) {
    return refusingOnAllocationFailure(
        [&] { return readParticles2DUnguarded(fileName, out, problem); }, problem);
}

// Expects a count, then x, y and radius for each particle. wire keeps these three values, while
// records hold four with z set to 0, so the two arrays have different strides. Values after the
// last counted record are not read.
ReadStatus readParticles2DUnguarded(const QString& fileName, Particles& out, ReadProblem* problem) {
    QByteArray data;
    if (!readWholeFile(fileName, data)) return cannotOpen(problem, fileName);
    const std::vector<int> perLine = valuesPerLine(data);
    TokenStream in(std::move(data));
    out.wire.clear();
    out.records.clear();
    long n = 0;
    const QString header = QStringLiteral("the particle count");
    if (!in.readInt(n)) return refuse(problem, ReadStatus::Malformed, in, header);
    if (!countFits(n, 3, in.maxTokensLeft()))
        return refuse(problem, ReadStatus::Malformed, in,
                      QStringLiteral("a particle count that is not negative and that the file "
                                     "holds (3 values per particle)"));
    // A mesh's "V F" header, or records not whole on their lines: another kind of file.
    const int headerLine = in.line();
    // A file written all on one line cannot have its count alone, so the next test applies only
    // when at least two lines hold values.
    const auto linesWithValues =
        std::count_if(perLine.begin(), perLine.end(), [](int values) { return values > 0; });
    if (linesWithValues > 1 && perLine[headerLine - 1] != 1)
        return refuseAt(problem, ReadStatus::Malformed, headerLine,
                        QStringLiteral("the particle count alone on its line (a triangle mesh "
                                       "opens with File/Open)"),
                        QStringLiteral("%1 values").arg(perLine[headerLine - 1]));
    // headerLine counts from 1 while the function takes an index from 0, so passing it unchanged
    // starts the check on the line after the header.
    if (const int line = lineWithPartRecords(perLine, 3, headerLine))
        return refuseAt(problem, ReadStatus::Malformed, line,
                        QStringLiteral("whole records x y radius, three values each"),
                        QStringLiteral("%1 values").arg(perLine[line - 1]));
    // countFits has bounded n, so 3 * n cannot overflow and a false count cannot ask for more than
    // the file could fill.
    out.wire.resize(static_cast<size_t>(3 * n));
    out.records.resize(static_cast<size_t>(n));
    for (long i = 0; i < n; ++i) {
        float x, y, r;
        if (!in.readFloat(x) || !in.readFloat(y) || !in.readFloat(r))
            return refuse(
                problem, ReadStatus::Malformed, in,
                QStringLiteral("the record x y radius of particle %1 of %2").arg(i + 1).arg(n));
        if (r < 0.0f)
            return refuse(
                problem, ReadStatus::Malformed, in,
                QStringLiteral("a radius that is not negative for particle %1").arg(i + 1));
        out.wire[3 * i] = x;
        out.wire[3 * i + 1] = y;
        out.wire[3 * i + 2] = r;
        out.records[i] = {x, y, 0.0f, r};
    }
    return ReadStatus::Ok;
}

// Moves the box of the particle centres to the origin and scales it to a longest side of 6, radii
// included, leaving z alone. The radii play no part in the box, so discs may reach beyond it.
void scaleParticles2D(std::vector<std::array<float, 4>>& records) {
    if (records.empty()) return;
    // Starting values as the file format has always used them.
    float xmin = 1000000.0f, ymin = 1000000.0f;
    float xmax = -100000000.0f, ymax = -100000000.0f;
    for (const auto& r : records) {
        if (r[0] < xmin) xmin = r[0];
        if (r[1] < ymin) ymin = r[1];
        if (r[0] > xmax) xmax = r[0];
        if (r[1] > ymax) ymax = r[1];
    }
    // Halves first: the sum of two large coordinates may overflow.
    const float cx = xmin * 0.5f + xmax * 0.5f;
    const float cy = ymin * 0.5f + ymax * 0.5f;
    // The factor an axis asks for; 0 when it cannot take part: no extent, or one
    // so small (a denormal) that 6 / extent is not a finite number.
    const auto factor = [](float extent) {
        // An extent that overflowed to infinity also drops out, since 6 / infinity is 0.
        const float f = 6.0f / extent;
        return extent > 0.0f && std::isfinite(f) ? f : 0.0f;
    };
    const float fx = factor(xmax - xmin), fy = factor(ymax - ymin);
    float s = 1.0f;
    if (fx > 0.0f) s = fx;
    // The smaller factor is used so that both sides fit: extents 12 and 3 ask for 0.5 and 2, and
    // 0.5 is taken. The test for fx == 0 lets y decide alone when x takes no part.
    if (fy > 0.0f && (fx == 0.0f || fy < s)) s = fy;
    // The same when the factor would carry a radius beyond the float range.
    for (const auto& r : records)
        if (!std::isfinite(r[3] * s)) s = 1.0f;
    // Both axes and the radius share one factor, which keeps the discs round and their overlaps in
    // proportion.
    for (auto& r : records) {
        r[0] = (r[0] - cx) * s;
        r[1] = (r[1] - cy) * s;
        r[3] = r[3] * s;
    }
}

// A quarter of the smallest spacing between the centres, held to at most 0.1. z and the radii are
// ignored.
float quadMergeLengthDefault(const std::vector<std::array<float, 4>>& records) {
    std::vector<std::array<double, 2>> points;
    points.reserve(records.size());
    for (const auto& r : records) points.push_back({double(r[0]), double(r[1])});
    const double bound = 0.25 * SmallestPointSpacing(std::move(points));
    // Written as a negation so that a NaN also ends up at 0.1.
    if (!(bound < 0.1)) return 0.1f;
    // A bound of 0 must leave here, since the logarithm below has no finite value for it.
    if (!(bound > 0)) return 0.0f;
    // Three significant digits, rounded down.
    const double unit = std::pow(10.0, std::floor(std::log10(bound)) - 2);
    return float(std::floor(bound / unit) * unit);
}

// ---------------------------------------------------------------------------
namespace {

// Serves twice: as the reset before a record is read, and as the finished polynomial of a triangle
// that has no patch.
void clearBernPoly(BernPolyInfo& p) {
    p.barydim = 0;
    p.tensordim = 0;
    p.barydegree = 0;
    p.tensordegree.length(0);
    p.coeff.length(0);
    p.simplex.length(0);
    p.hypercube.length(0);
    p.simplexLen = 0;
    p.hypercubeLen = 0;
    p.coeffLen = 0;
}

// Stops at the first value that fails, so the stream still points to that value when the caller
// reports the refusal.
bool readVector3(TokenStream& in, CORBA::Float v[3]) {
    return in.readFloat(v[0]) && in.readFloat(v[1]) && in.readFloat(v[2]);
}

}  // namespace

// The order in the file is: three sizes, the tensor degrees, the coefficient count and the
// coefficients, then the simplex vertices and the intervals. On false poly is partly filled, and
// reporting is left to the caller.
bool readBernPolyInfo(TokenStream& in, BernPolyInfo& poly) {
    clearBernPoly(poly);
    long b, t, degree;
    if (!in.readInt(b) || !in.readInt(t) || !in.readInt(degree)) return false;
    // For b = 3 the simplex has 4 vertices of 3 values, so 12 must be left. The test b > 0 keeps
    // countFits from dividing by zero, and testing b by itself first bounds it before b + 1 is
    // formed.
    const std::int64_t room = in.maxTokensLeft();
    // The simplex takes (b + 1) * b values, the intervals 2 * t.
    if (!countFits(b, 1, room) || (b > 0 && !countFits(b + 1, b, room)) || !countFits(t, 2, room) ||
        !fitsLong32(degree))
        return false;
    poly.barydim = static_cast<CORBA::Long>(b);
    poly.tensordim = static_cast<CORBA::Long>(t);
    poly.barydegree = static_cast<CORBA::Long>(degree);
    poly.simplex.length(static_cast<CORBA::ULong>(b + 1));
    poly.hypercube.length(static_cast<CORBA::ULong>(t));
    poly.tensordegree.length(static_cast<CORBA::ULong>(t));
    poly.simplexLen = static_cast<CORBA::Long>(b + 1);
    poly.hypercubeLen = static_cast<CORBA::Long>(t);
    // The degrees are read as real numbers and cut to whole ones, so "2.0" and "2.7" both give 2.
    // The bound is the largest 32-bit value, which keeps the cast defined.
    for (long i = 0; i < t; ++i) {
        double d;
        if (!in.readReal(d) || std::fabs(d) > 2147483647.0) return false;
        poly.tensordegree[static_cast<CORBA::ULong>(i)] = static_cast<CORBA::Long>(std::trunc(d));
    }
    long n;
    // The room is measured afresh, because the degrees have used up part of it.
    if (!in.readInt(n) || !countFits(n, 1, in.maxTokensLeft())) return false;
    poly.coeffLen = static_cast<CORBA::Long>(n);
    poly.coeff.length(static_cast<CORBA::ULong>(n));
    for (long i = 0; i < n; ++i)
        if (!in.readFloat(poly.coeff[static_cast<CORBA::ULong>(i)])) return false;
    for (long v = 0; v <= b; ++v) {
        SomeVertInfo& vertex = poly.simplex[static_cast<CORBA::ULong>(v)];
        vertex.vertexLen = static_cast<CORBA::Long>(b);
        // With b = 0 there is still one vertex, but it has no coordinates and takes nothing from
        // the file.
        if (b == 0) {
            vertex.vertex.length(0);
            continue;
        }
        vertex.vertex.length(static_cast<CORBA::ULong>(b));
        for (long k = 0; k < b; ++k)
            if (!in.readFloat(vertex.vertex[static_cast<CORBA::ULong>(k)])) return false;
    }
    for (long i = 0; i < t; ++i) {
        KnoteInfo& knot = poly.hypercube[static_cast<CORBA::ULong>(i)];
        // Each interval is just its two end values; the order 2 is set here and not read.
        knot.order = 2;
        knot.knote.length(2);
        if (!in.readFloat(knot.knote[0]) || !in.readFloat(knot.knote[1])) return false;
    }
    return true;
}

ReadStatus readAPatchFile(const QString& fileName, APatchFile& out, ReadProblem* problem) {
    return refusingOnAllocationFailure(
        [&] { return readAPatchFileUnguarded(fileName, out, problem); }, problem);
}

// Goes through vertices, triangles with their optional patches, 64 polynomial records and one set
// of parameters. Nothing marks where a section begins, so a read too many or too few would shift
// everything after it.
ReadStatus readAPatchFileUnguarded(const QString& fileName, APatchFile& out, ReadProblem* problem) {
    QByteArray data;
    if (!readWholeFile(fileName, data)) return cannotOpen(problem, fileName);
    TokenStream in(std::move(data));
    const auto malformed = [&](const QString& expected) {
        return refuse(problem, ReadStatus::Malformed, in, expected);
    };

    long nv, nf;
    if (!in.readInt(nv) || !in.readInt(nf))
        return malformed(QStringLiteral("the vertex count and the triangle count"));
    // Every vertex takes 3 values, every triangle at least 4.
    const std::int64_t room = in.maxTokensLeft();
    // The 4 values are three indices and a flag, all that a triangle without a patch takes. Longer
    // patches are checked as they are read.
    if (!countFits(nv, 3, room) || !countFits(nf, 4, room - 3 * static_cast<std::int64_t>(nv)))
        return malformed(QStringLiteral("counts that are not negative and that the file holds"));
    out.numPts = static_cast<CORBA::Long>(nv);
    out.numTris = static_cast<CORBA::Long>(nf);
    out.pts.length(static_cast<CORBA::ULong>(3 * nv));
    out.tris.length(static_cast<CORBA::ULong>(3 * nf));
    out.patches.length(static_cast<CORBA::ULong>(nf));

    for (long i = 0; i < 3 * nv; ++i)
        if (!in.readFloat(out.pts[static_cast<CORBA::ULong>(i)]))
            return malformed(
                QStringLiteral("the coordinates x y z of vertex %1 of %2").arg(i / 3 + 1).arg(nv));

    for (long f = 0; f < nf; ++f) {
        for (int k = 0; k < 3; ++k) {
            long index;
            const QString indices =
                QStringLiteral("the three vertex indices of triangle %1 of %2, from 0 to %3")
                    .arg(f + 1)
                    .arg(nf)
                    .arg(nv - 1);
            if (!in.readInt(index)) return malformed(indices);
            // Indices here are strictly zero-based, unlike in readMeshFile, so each can be judged
            // at once while its token is still the one refuse() quotes.
            if (index < 0 || index >= nv) return refuse(problem, ReadStatus::BadIndex, in, indices);
            out.tris[static_cast<CORBA::ULong>(3 * f + k)] = static_cast<CORBA::Long>(index);
        }
        long flag;
        if (!in.readInt(flag))
            return malformed(QStringLiteral("the patch flag of triangle %1 (0 or 1)").arg(f + 1));
        NurbInfo& rec = out.patches[static_cast<CORBA::ULong>(f)];
        // Cleared for every triangle before the flag is looked at, so a record without a patch
        // holds zeros instead of leftovers.
        for (int k = 0; k < 3; ++k) {
            rec.edgeIndex[k] = 0;
            rec.bn10[k] = rec.bn01[k] = rec.b1n0[k] = rec.b0n1[k] = rec.b10n[k] = rec.b01n[k] =
                0.0f;
        }
        clearBernPoly(rec.bezier);
        // After a flag of 0 the next triangle follows directly. Any other value is taken to mean
        // that a patch follows.
        if (flag == 0) {
            rec.good = 0;
            continue;
        }
        if (!readVector3(in, rec.bn10) || !readVector3(in, rec.bn01) ||
            !readVector3(in, rec.b1n0) || !readVector3(in, rec.b0n1) ||
            !readVector3(in, rec.b10n) || !readVector3(in, rec.b01n) ||
            !readBernPolyInfo(in, rec.bezier))
            return malformed(QStringLiteral("the patch of triangle %1: six vectors of three "
                                            "numbers, then its polynomial record")
                                 .arg(f + 1));
        // Set only once the whole patch has been read.
        rec.good = 1;
    }

    // The number of records is fixed by the format and does not appear in the file.
    out.polys.length(64);
    for (CORBA::ULong i = 0; i < 64; ++i)
        if (!readBernPolyInfo(in, out.polys[i]))
            return malformed(
                QStringLiteral("polynomial record %1 of the 64 after the triangles").arg(i + 1));

    const QString parameters =
        QStringLiteral("the parameter line: seven flags, then fourteen fitting values");
    long flags[7];
    for (long& f : flags)
        if (!in.readInt(f)) return malformed(parameters);
    PatchFitInfo& info = out.info;
    // Not among the seven flags of the file, so it is given a set value here; flags[0] belongs to
    // piecewise.
    info.nurb = false;
    info.piecewise = flags[0] != 0;
    info.boundCurve = flags[1] != 0;
    info.drawNormal = flags[2] != 0;
    info.isoPhote = flags[3] != 0;
    info.fitError = flags[4] != 0;
    info.saveMesh = flags[5] != 0;
    info.vertexColor = flags[6] != 0;
    long resolution, power, numIsoCurve, projectMethod, coloring, numIsoSurf, inDegree, outDegree;
    float bgnCurve, endCurve, radius, bgnSurf, endSurf, inErr;
    // Eight whole numbers and six reals, mixed in the order the file has them, which is not the
    // order of the declarations. The && chain evaluates from left to right, and that is what ties
    // each value to its variable.
    if (!in.readInt(resolution) || !in.readInt(power) || !in.readFloat(bgnCurve) ||
        !in.readFloat(endCurve) || !in.readInt(numIsoCurve) || !in.readInt(projectMethod) ||
        !in.readFloat(radius) || !in.readInt(coloring) || !in.readFloat(bgnSurf) ||
        !in.readFloat(endSurf) || !in.readInt(numIsoSurf) || !in.readFloat(inErr) ||
        !in.readInt(inDegree) || !in.readInt(outDegree))
        return malformed(parameters);
    // All eight are tested before the first is stored, so none of the casts below can lose digits.
    for (long v :
         {resolution, power, numIsoCurve, projectMethod, coloring, numIsoSurf, inDegree, outDegree})
        if (!fitsLong32(v)) return malformed(parameters);
    info.resolution = static_cast<CORBA::Long>(resolution);
    info.power = static_cast<CORBA::Long>(power);
    info.bgnIsoCurveValue = bgnCurve;
    info.endIsoCurveValue = endCurve;
    info.numOfIsoCurve = static_cast<CORBA::Long>(numIsoCurve);
    info.projectMethod = static_cast<CORBA::Long>(projectMethod);
    info.projectRadius = radius;
    info.coloring = static_cast<CORBA::Long>(coloring);
    info.bgnIsoSurfValue = bgnSurf;
    info.endIsoSurfValue = endSurf;
    info.numOfIsoSurf = static_cast<CORBA::Long>(numIsoSurf);
    info.inFittingErr = inErr;
    info.inFittingDegree = static_cast<CORBA::Long>(inDegree);
    info.fitWay = 1;  // not in the file; the value every fit from the client uses
    info.outFitDegree = static_cast<CORBA::Long>(outDegree);
    return ReadStatus::Ok;
}

}  // namespace orvex
