/*
 * Writes a file so that its name shows either the old contents or the complete new ones. The
 * constructor opens a temporary beside the target, print and printAtStart fill it, and commit
 * syncs, closes and renames it; the destructor cleans up what was not committed. The first failure
 * is kept in error_, which turns later prints into no-ops and makes commit fail, so a caller may
 * look only at the result of commit. A mutex-guarded set of temporary paths, shared by all
 * objects, lets an ending process delete its unfinished files.
 */
#include "output/ResultFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <random>
#include <set>

namespace orvex {

namespace {

// Directory part of `path` with its separator ("" for a bare name).
std::string DirectoryOf(const std::string& path) {
    const std::string::size_type slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string BaseOf(const std::string& path) {
    const std::string::size_type slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The temporaries being written now, for RemoveUnfinishedResultFiles.
std::mutex g_unfinishedLock;
// Does not lock: each caller must already hold g_unfinishedLock while it uses the returned set.
std::set<std::string>& Unfinished() {
    static std::set<std::string> paths;
    return paths;
}

void NoteUnfinished(const std::string& tempPath) {
    std::lock_guard<std::mutex> lock(g_unfinishedLock);
    Unfinished().insert(tempPath);
}

void ForgetUnfinished(const std::string& tempPath) {
    std::lock_guard<std::mutex> lock(g_unfinishedLock);
    Unfinished().erase(tempPath);
}

// The width in the constructor's "%016llx" must stay equal to this, or leftovers would no longer
// be recognised.
constexpr std::size_t kSuffixDigits = 16;

// ".<name>.<16 hex digits>.part", as the constructor names a temporary.
bool IsTemporaryName(const std::string& name) {
    static const std::string ending = ".part";
    const std::size_t fixed = 1 + 1 + 1 + kSuffixDigits + ending.size();  // ".", name, ".", ...
    if (name.size() < fixed || name[0] != '.') return false;
    if (name.compare(name.size() - ending.size(), ending.size(), ending) != 0) return false;
    // The length test above keeps this from wrapping below zero: the shortest match, 24
    // characters, gives 24 - 5 - 16 = 3, with the dot at index 2.
    const std::size_t digits = name.size() - ending.size() - kSuffixDigits;
    if (name[digits - 1] != '.') return false;
    for (std::size_t i = digits; i < digits + kSuffixDigits; ++i)
        if (!std::isxdigit(static_cast<unsigned char>(name[i])) ||
            std::isupper(static_cast<unsigned char>(name[i])))
            return false;
    return true;
}

}  // namespace

// The streams stay open and can still be written, but the names are gone, so a later commit fails
// at its rename and leaves the earlier file alone.
void RemoveUnfinishedResultFiles() {
    std::lock_guard<std::mutex> lock(g_unfinishedLock);
    for (const std::string& path : Unfinished()) unlink(path.c_str());
    Unfinished().clear();
}

int RemoveLeftoverResultFiles(const std::string& directory) {
    DIR* dir = opendir(directory.empty() ? "." : directory.c_str());
    if (!dir) return 0;
    const std::string prefix =
        directory.empty() || directory.back() == '/' ? directory : directory + "/";
    int removed = 0;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (!IsTemporaryName(name)) continue;
        const std::string path = prefix + name;
        struct stat st;
        // Only our own regular files: never a link, a folder or another user's file.
        if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid())
            continue;
        if (unlink(path.c_str()) == 0) ++removed;
    }
    closedir(dir);
    return removed;
}

ResultFile::ResultFile(std::string path) : path_(std::move(path)) {
    struct stat st;
    if (lstat(path_.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        fail(EISDIR);
        return;
    }
    // A hidden name beside the result: the rename must not cross file systems.
    std::random_device entropy;
    std::mt19937_64 pick((static_cast<std::uint64_t>(entropy()) << 32) ^ entropy() ^
                         static_cast<std::uint64_t>(getpid()));
    // "out/tmp" gives the stem "out/.tmp.".
    const std::string stem = DirectoryOf(path_) + "." + BaseOf(path_) + ".";
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        char suffix[kSuffixDigits + 1];
        std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(pick()));
        tempPath_ = stem + suffix + ".part";
        // 0666 less the umask: the permissions fopen(path, "w") would give.
        fd = open(tempPath_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        // Only a name already taken is worth another random suffix; any other error ends the loop,
        // and errno still holds it for fail below.
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        fail(errno);
        tempPath_.clear();
        return;
    }
    stream_ = fdopen(fd, "w");
    if (!stream_) {
        // Recorded before close and unlink, which may overwrite errno.
        fail(errno);
        close(fd);
        unlink(tempPath_.c_str());
        tempPath_.clear();
        return;
    }
    NoteUnfinished(tempPath_);
}

ResultFile::~ResultFile() {
    if (stream_) std::fclose(stream_);
    if (!committed_ && !tempPath_.empty()) {
        unlink(tempPath_.c_str());
        ForgetUnfinished(tempPath_);
    }
}

void ResultFile::fail(int err) {
    // Keeps the first cause. An err of 0 becomes EIO so that a failure always leaves error_
    // filled, since the other methods read an empty error_ as success.
    if (error_.empty()) error_ = std::strerror(err != 0 ? err : EIO);
}

bool ResultFile::print(const char* format, ...) {
    if (!stream_ || !error_.empty()) return false;
    std::va_list args;
    va_start(args, format);
    // Cleared so that a value left by an earlier call is not reported as this write's reason.
    errno = 0;
    const int written = std::vfprintf(stream_, format, args);
    va_end(args);
    if (written < 0 || std::ferror(stream_)) {
        fail(errno);
        return false;
    }
    return true;
}

bool ResultFile::printAtStart(const char* format, ...) {
    if (!stream_ || !error_.empty()) return false;
    errno = 0;
    if (std::fseek(stream_, 0, SEEK_SET) != 0) {
        fail(errno);
        return false;
    }
    std::va_list args;
    va_start(args, format);
    errno = 0;
    const int written = std::vfprintf(stream_, format, args);
    va_end(args);
    if (written < 0 || std::ferror(stream_)) {
        fail(errno);
        return false;
    }
    errno = 0;
    // Returns to the end so that the next print appends instead of overwriting the body.
    if (std::fseek(stream_, 0, SEEK_END) != 0) {
        fail(errno);
        return false;
    }
    return true;
}

bool ResultFile::commit() {
    if (stream_ && error_.empty()) {
        errno = 0;
        // The data must reach the disk before the rename, or a crash could leave the result's name
        // on an incomplete file.
        if (std::fflush(stream_) != 0 || std::ferror(stream_))
            fail(errno);
        else if (fsync(fileno(stream_)) != 0)
            fail(errno);
    }
    // Closes after an earlier failure too; the null pointer keeps the destructor from closing the
    // stream a second time.
    if (stream_) {
        errno = 0;
        if (std::fclose(stream_) != 0) fail(errno);
        stream_ = nullptr;
    }
    if (error_.empty() && tempPath_.empty()) fail(EIO);
    if (error_.empty() && std::rename(tempPath_.c_str(), path_.c_str()) != 0) fail(errno);
    if (!tempPath_.empty()) ForgetUnfinished(tempPath_);
    if (!error_.empty()) {
        if (!tempPath_.empty()) unlink(tempPath_.c_str());
        tempPath_.clear();
        std::printf("The file \"%s\" was not written (%s); an earlier file of that name is kept.\n",
                    path_.c_str(), error_.c_str());
        return false;
    }
    committed_ = true;
    return true;
}

}  // namespace orvex
