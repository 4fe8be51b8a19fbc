#include "fitting/IgesWriter.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "output/ResultFile.h"

namespace orvex {

namespace {

const char* const kIgesFileName = "tensor.igs";
const char* const kIgesParamFileName = "tensorp.igs";

constexpr int kDataColumns = 64;

const char* const kStartGlobal[6] = {
    "This Iges file is produced by converting orvex A-patch to rational      S      1",
    "Bezier and then to iges format                                          S      2",
    "1H,,1H;,7HVELDRAK,10Htensor.igs,9H{unknown},9H{unknown},16,6,15,13,15,  G      1",
    "7HVELDRAK,1.,1,4HINCH,8,0.016,15H19991230.165344,0.0001,0.,             G      2",
    "11HKivel/Ordil,49HBureau of Applied Surface Geometry, Trenmoor Hall,    G      3",
    "11,0,13H920717.080000;                                                  G      4",
};

// Form number of the entities: 2, as the file has always carried it.
constexpr long kEntityForm = 2;

}  // namespace

std::string IgesWriter::StartAndGlobal() {
    std::string text;
    for (const char* record : kStartGlobal) {
        text += record;
        text += "\r\n";
    }
    return text;
}

IgesWriter::IgesWriter() {
    main_ = std::make_unique<ResultFile>(kIgesFileName);
    if (!main_->isOpen()) {
        std::printf("Can't open %s for writing\n", kIgesFileName);
        main_.reset();
        return;
    }
    params_ = std::make_unique<ResultFile>(kIgesParamFileName);
    if (!params_->isOpen()) {
        // The parameter lines reach "tensor.igs" through that file.
        std::printf("Can't open %s for writing\n", kIgesParamFileName);
        params_.reset();
        main_.reset();
        return;
    }
    main_->print("%s", StartAndGlobal().c_str());
}

IgesWriter::~IgesWriter() = default;

bool IgesWriter::isOpen() const { return main_ != nullptr; }

namespace {

// printf's "%<width>ld": the digits right-aligned in `width` columns (all of
// them when there are more).
void AppendRightAligned(std::string& out, long value, int width) {
    char text[24];
    const std::to_chars_result r = std::to_chars(text, text + sizeof text, value);
    const int n = static_cast<int>(r.ptr - text);
    if (n < width) out.append(width - n, ' ');
    out.append(text, r.ptr);
}

}  // namespace

void IgesWriter::endParamLine() {
    line_.resize(kDataColumns, ' ');
    // An entity's lines reach the file together (writeEntity128).
    pending_ += line_;
    AppendRightAligned(pending_, entityDirectory_, 8);  // "%8ldP%7ld\n"
    pending_ += 'P';
    AppendRightAligned(pending_, parameterCounter_, 7);
    pending_ += '\n';
    line_.clear();
    ++parameterCounter_;
    ++entityLines_;
}

// A field of `width` columns goes to the next line when it would pass column 64.
void IgesWriter::fitOrWrap(int width) {
    if (static_cast<int>(line_.size()) + width > kDataColumns) endParamLine();
}

void IgesWriter::putInt(long value) {
    char text[32];  // "%ld,"
    std::to_chars_result r = std::to_chars(text, text + sizeof text - 1, value);
    *r.ptr++ = ',';
    fitOrWrap(static_cast<int>(r.ptr - text));
    line_.append(text, r.ptr);
}

// The formatting below is std::to_chars with a precision, which writes what
// printf writes for that precision (the exact value correctly rounded); the
// widths of the printf forms never pad: every value here has a two-digit
// exponent, and the knots are 0 and 1.
void IgesWriter::putKnot(double value, char delimiter) {
    char text[32];
    const std::to_chars_result r =
        std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 1);  // "%3.1f"
    fitOrWrap(4);
    line_.append(text, r.ptr);
    line_ += delimiter;
}

void IgesWriter::putReal(double value) {
    char text[32];
    // "%12.6e" (non-negative) or "%13.6e" (negative).
    const std::to_chars_result r =
        std::to_chars(text, text + sizeof text, value, std::chars_format::scientific, 6);
    fitOrWrap(14);
    line_.append(text, r.ptr);
    line_ += ',';
}

bool IgesWriter::writeEntity128(const float* X, const float* Y, const float* Z, const float* W,
                                int d) {
    if (!main_ || finished_) return false;
    const int count = (d + 1) * (d + 1);
    for (int i = 0; i < count; ++i)
        if (!std::isfinite(X[i]) || !std::isfinite(Y[i]) || !std::isfinite(Z[i]) ||
            !std::isfinite(W[i])) {
            std::printf(
                "Patch %d not exported to tensor.igs: a coefficient is not a finite number\n",
                entities_);
            ++entities_;
            return false;
        }
    ++entities_;
    const long firstParam = parameterCounter_;
    entityDirectory_ = directoryCounter_;
    entityLines_ = 0;
    line_.clear();
    pending_.clear();
    putInt(128);
    for (int k = 0; k < 4; ++k) putInt(d);
    for (int k = 0; k < 5; ++k) putInt(0);
    for (int dir = 0; dir < 2; ++dir)
        for (int k = 0; k < 2 * d + 2; ++k) putKnot(k <= d ? 0.0 : 1.0, ',');
    for (int j = 0; j <= d; ++j)
        for (int i = 0; i <= d; ++i) putReal(W[i + (d + 1) * j]);
    for (int j = 0; j <= d; ++j)
        for (int i = 0; i <= d; ++i) {
            const int at = i + (d + 1) * j;
            putReal(X[at]);
            putReal(Y[at]);
            putReal(Z[at]);
        }
    putKnot(0.0, ',');
    putKnot(1.0, ',');
    putKnot(0.0, ',');
    putKnot(1.0, ';');
    endParamLine();
    params_->print("%.*s", static_cast<int>(pending_.size()), pending_.data());
    main_->print("%8ld%8ld%8ld%8ld%8ld%8ld%8ld%8ld00000001D%7ld\r\n", 128L, firstParam, 0L, 1L, 0L,
                 0L, 0L, 0L, directoryCounter_);
    ++directoryCounter_;
    main_->print("%8ld%8ld%8ld%8ld%8ld                                D%7ld\r\n", 128L, 0L, 0L,
                 long(entityLines_), kEntityForm, directoryCounter_);
    ++directoryCounter_;
    return true;
}

bool IgesWriter::finish() {
    if (!main_ || finished_) return false;
    finished_ = true;
    // The parameter lines, complete in "tensorp.igs", are copied behind the
    // directory a block at a time, each with its carriage return.
    if (!params_->commit()) return false;  // its line printed; tensor.igs stays as it was
    const long lines = parameterCounter_ - 1;
    if (!copyParameterLines(lines)) {
        std::printf("Can't read %s back, %s is not written\n", kIgesParamFileName, kIgesFileName);
        return false;
    }
    main_->print("S      2G      4D%7ldP%7ld%40sT      1\r\n", directoryCounter_ - 1, lines, "");
    return main_->commit();
}

bool IgesWriter::copyParameterLines(long lines) {
    constexpr std::size_t kLine = kDataColumns + 16 + 1;  // 80 columns and the line feed
    const int fd = open(kIgesParamFileName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    std::FILE* in = fdopen(fd, "r");
    if (!in) {
        close(fd);
        return false;
    }
    constexpr std::size_t kBlockLines = 4096;
    std::vector<char> block(kBlockLines * kLine), out;
    out.reserve(kBlockLines * (kLine + 1));
    long copied = 0;
    bool ok = true;
    while (ok && copied < lines) {
        const std::size_t want =
            static_cast<std::size_t>(std::min<long>(lines - copied, long(kBlockLines)));
        ok = std::fread(block.data(), kLine, want, in) == want;
        out.clear();
        for (std::size_t l = 0; ok && l < want; ++l) {
            const char* line = block.data() + l * kLine;
            ok = line[kLine - 1] == '\n';
            out.insert(out.end(), line, line + kLine - 1);
            out.push_back('\r');
            out.push_back('\n');
        }
        if (ok) main_->print("%.*s", static_cast<int>(out.size()), out.data());
        copied += static_cast<long>(want);
    }
    // Nothing may follow the lines this writer wrote.
    ok = ok && std::fgetc(in) == EOF && !std::ferror(in);
    std::fclose(in);
    return ok;
}

}  // namespace orvex
