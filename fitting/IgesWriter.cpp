#include "fitting/IgesWriter.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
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
    try {
        formatter_ = std::make_unique<Formatter>(*this);
    } catch (const std::system_error&) {
        // No thread to be had: the entities are formatted in place.
    }
}

// The helper thread and the entities handed to it, at most kQueued waiting.
class IgesWriter::Formatter {
public:
    explicit Formatter(IgesWriter& writer) : writer_(writer), thread_([this] { run(); }) {}
    ~Formatter() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }

    // Hands over one entity (copied); throws the helper's failure, if any.
    void push(const float* X, const float* Y, const float* Z, const float* W, int d) {
        const std::size_t count = static_cast<std::size_t>(d + 1) * (d + 1);
        Entity e{std::vector<float>(X, X + count), std::vector<float>(Y, Y + count),
                 std::vector<float>(Z, Z + count), std::vector<float>(W, W + count), d};
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return failure_ || queue_.size() < kQueued; });
        rethrowFailure();
        queue_.push_back(std::move(e));
        lock.unlock();
        changed_.notify_all();
    }

    // Waits until every entity handed over is formatted; throws the helper's
    // failure, if any.
    void drain() {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return failure_ || (queue_.empty() && !busy_); });
        rethrowFailure();
    }

private:
    static constexpr std::size_t kQueued = 64;
    struct Entity {
        std::vector<float> X, Y, Z, W;
        int d;
    };

    void rethrowFailure() {
        if (!failure_) return;
        std::exception_ptr failure = failure_;
        failure_ = nullptr;
        queue_.clear();
        std::rethrow_exception(failure);
    }

    void run() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            changed_.wait(lock, [&] { return stop_ || !queue_.empty(); });
            if (stop_) return;  // what still waits is dropped with the files
            Entity e = std::move(queue_.front());
            queue_.pop_front();
            busy_ = true;
            lock.unlock();
            changed_.notify_all();
            std::exception_ptr failure;
            try {
                writer_.appendEntity(e.X.data(), e.Y.data(), e.Z.data(), e.W.data(), e.d);
            } catch (...) {
                failure = std::current_exception();
            }
            lock.lock();
            busy_ = false;
            if (failure) {
                failure_ = failure;
                queue_.clear();
            }
            changed_.notify_all();
        }
    }

    IgesWriter& writer_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Entity> queue_;
    bool busy_ = false, stop_ = false;
    std::exception_ptr failure_;
    std::thread thread_;  // last: starts once the rest is ready
};

IgesWriter::~IgesWriter() {
    formatter_.reset();  // before the files it writes into go
}

void IgesWriter::drain() {
    if (formatter_) formatter_->drain();
}

int IgesWriter::directoryLines() {
    drain();
    return static_cast<int>(directoryCounter_ - 1);
}

int IgesWriter::parameterLines() {
    drain();
    return static_cast<int>(parameterCounter_ - 1);
}

bool IgesWriter::isOpen() const { return main_ != nullptr; }

namespace {

// Both files are written a megabyte at a time.
constexpr std::size_t kWriteBlock = 1 << 20;

// printf's "%<width>ld" at `out`: the digits right-aligned in `width`
// columns (all of them when there are more). Returns the end.
char* PutRightAligned(char* out, long value, int width) {
    char text[24];
    const std::to_chars_result r = std::to_chars(text, text + sizeof text, value);
    const int n = static_cast<int>(r.ptr - text);
    for (int pad = width - n; pad > 0; --pad) *out++ = ' ';
    std::memcpy(out, text, n);
    return out + n;
}

// printf's "%.6e" of a float, for the values a surface has (normal floats
// from 1e-21 up to 1e7 in magnitude, and zeros): the value times 10^(6 - k)
// is formed exactly in 128-bit integers and rounded to the nearest, ties to
// even, as printf rounds. Returns the characters written to `out`, or 0 for
// other values (to_chars formats those).
int FormatE6(float value, char* out) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const bool negative = bits >> 31;
    const int biased = static_cast<int>((bits >> 23) & 0xff);
    const uint32_t fraction = bits & 0x7fffff;
    char* p = out;
    if (negative) *p++ = '-';
    if (biased == 0 && fraction == 0) {
        std::memcpy(p, "0.000000e+00", 12);
        return static_cast<int>(p - out) + 12;
    }
    if (biased == 0 || biased > 150) return 0;  // subnormal, not finite, or 2^24 and above
    // value = M / 2^s.
    const uint64_t M = fraction | (uint32_t(1) << 23);
    const int s = 150 - biased;
    int k = ((biased - 127) * 78913) >> 18;  // floor(log10 2^e), or one less
    static const unsigned __int128 kPow10[] = {
        1ull,
        10ull,
        100ull,
        1000ull,
        10000ull,
        100000ull,
        1000000ull,
        10000000ull,
        100000000ull,
        1000000000ull,
        10000000000ull,
        100000000000ull,
        1000000000000ull,
        10000000000000ull,
        100000000000000ull,
        1000000000000000ull,
        10000000000000000ull,
        100000000000000000ull,
        1000000000000000000ull,
        10000000000000000000ull,
        (unsigned __int128)10000000000000000000ull * 10,
        (unsigned __int128)10000000000000000000ull * 100,
        (unsigned __int128)10000000000000000000ull * 1000,
        (unsigned __int128)10000000000000000000ull * 10000,
        (unsigned __int128)10000000000000000000ull * 100000,
        (unsigned __int128)10000000000000000000ull * 1000000,
        (unsigned __int128)10000000000000000000ull * 10000000,
        (unsigned __int128)10000000000000000000ull * 100000000,
    };
    constexpr int kMostScale = sizeof kPow10 / sizeof *kPow10 - 1;
    unsigned __int128 scaled = 0;
    uint64_t q = 0;
    for (int tries = 0;; ++tries) {
        const int scale = 6 - k;
        if (scale < 0 || scale > kMostScale || tries == 2) return 0;
        scaled = M * kPow10[scale];
        q = static_cast<uint64_t>(scaled >> s);
        if (q >= 10000000) {
            ++k;
        } else if (q < 1000000) {
            --k;
        } else {
            break;
        }
    }
    if (s > 0) {
        const unsigned __int128 rest = scaled & ((static_cast<unsigned __int128>(1) << s) - 1);
        const unsigned __int128 half = static_cast<unsigned __int128>(1) << (s - 1);
        if (rest > half || (rest == half && (q & 1))) ++q;
        if (q == 10000000) {
            q = 1000000;
            ++k;
        }
    }
    const uint32_t digits = static_cast<uint32_t>(q);
    *p++ = static_cast<char>('0' + digits / 1000000);
    *p++ = '.';
    uint32_t tail = digits % 1000000;
    for (int i = 5; i >= 0; --i) {
        p[i] = static_cast<char>('0' + tail % 10);
        tail /= 10;
    }
    p += 6;
    *p++ = 'e';
    *p++ = k < 0 ? '-' : '+';
    const int e = k < 0 ? -k : k;
    *p++ = static_cast<char>('0' + e / 10);
    *p++ = static_cast<char>('0' + e % 10);
    return static_cast<int>(p - out);
}

}  // namespace

void IgesWriter::endParamLine() {
    // "%-64s%8ldP%7ld\n", formed whole and appended at once.
    char text[kDataColumns + 64];
    std::memcpy(text, line_, lineLength_);
    std::memset(text + lineLength_, ' ', kDataColumns - lineLength_);
    char* end = PutRightAligned(text + kDataColumns, entityDirectory_, 8);
    *end++ = 'P';
    end = PutRightAligned(end, parameterCounter_, 7);
    *end++ = '\n';
    pending_.append(text, end);
    lineLength_ = 0;
    ++parameterCounter_;
    ++entityLines_;
}

// A field goes to the next line when `width` columns from its start would
// pass column 64 (a real reserves the 14 of its negative form).
void IgesWriter::putField(const char* text, int length, int width) {
    if (lineLength_ + width > kDataColumns) endParamLine();
    std::memcpy(line_ + lineLength_, text, length);
    lineLength_ += length;
}

void IgesWriter::putInt(long value) {
    char text[32];  // "%ld,"
    std::to_chars_result r = std::to_chars(text, text + sizeof text - 1, value);
    *r.ptr++ = ',';
    const int length = static_cast<int>(r.ptr - text);
    putField(text, length, length);
}

// The formatting below is std::to_chars with a precision (or FormatE6),
// which writes what printf writes for that precision (the exact value
// correctly rounded); the widths of the printf forms never pad: every value
// here has a two-digit exponent, and the knots are 0 and 1.
void IgesWriter::putKnot(double value, char delimiter) {
    char text[32];
    std::to_chars_result r =
        std::to_chars(text, text + sizeof text - 1, value, std::chars_format::fixed, 1);  // "%3.1f"
    *r.ptr++ = delimiter;
    putField(text, static_cast<int>(r.ptr - text), 4);
}

void IgesWriter::putReal(float value) {
    char text[32];
    // "%12.6e" (non-negative) or "%13.6e" (negative).
    int n = FormatE6(value, text);
    if (n == 0)
        n = static_cast<int>(std::to_chars(text, text + sizeof text - 1, static_cast<double>(value),
                                           std::chars_format::scientific, 6)
                                 .ptr -
                             text);
    text[n++] = ',';
    putField(text, n, 14);
}

// Writes what is pending to its file once there is at least `atLeast` of it.
void IgesWriter::flushPending(std::size_t atLeast) {
    if (pending_.size() >= atLeast && !pending_.empty()) {
        params_->print("%.*s", static_cast<int>(pending_.size()), pending_.data());
        pending_.clear();
    }
    if (records_.size() >= atLeast && !records_.empty()) {
        main_->print("%.*s", static_cast<int>(records_.size()), records_.data());
        records_.clear();
    }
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
    if (formatter_)
        formatter_->push(X, Y, Z, W, d);
    else
        appendEntity(X, Y, Z, W, d);
    return true;
}

void IgesWriter::appendEntity(const float* X, const float* Y, const float* Z, const float* W,
                              int d) {
    const long firstParam = parameterCounter_;
    entityDirectory_ = directoryCounter_;
    entityLines_ = 0;
    lineLength_ = 0;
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
    // "%8ld" x 8, "00000001D%7ld\r\n", then "%8ld" x 5, 32 blanks, "D%7ld\r\n".
    char text[512];  // room for every field at its widest
    char* end = text;
    for (long field : {128L, firstParam, 0L, 1L, 0L, 0L, 0L, 0L})
        end = PutRightAligned(end, field, 8);
    std::memcpy(end, "00000001D", 9);
    end = PutRightAligned(end + 9, directoryCounter_, 7);
    *end++ = '\r';
    *end++ = '\n';
    ++directoryCounter_;
    for (long field : {128L, 0L, 0L, long(entityLines_), kEntityForm})
        end = PutRightAligned(end, field, 8);
    std::memset(end, ' ', 32);
    end += 32;
    *end++ = 'D';
    end = PutRightAligned(end, directoryCounter_, 7);
    *end++ = '\r';
    *end++ = '\n';
    records_.append(text, end);
    ++directoryCounter_;
    flushPending(kWriteBlock);
}

bool IgesWriter::finish() {
    if (!main_ || finished_) return false;
    finished_ = true;
    drain();
    formatter_.reset();
    flushPending(0);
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
