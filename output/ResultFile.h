#pragma once
// Result files the server leaves in its working directory ("tmp" and the
// other files its operations write for the user), written whole or not at all.
//
// The new contents go to a fresh temporary file in the same directory, created
// with O_CREAT | O_EXCL | O_NOFOLLOW so that no existing file or link is ever
// opened; every write is checked, and only a complete, synced file is renamed
// over the result. The rename replaces a symbolic link of that name instead of
// following it. On any failure the temporary file is removed and an earlier
// file of that name stays as it was.
//
// Not thread-safe per object; separate objects may be used concurrently.
//
// A process that ends in the middle of a write (a signal that abandons the
// request, a kill) cannot run the destructor: RemoveUnfinishedResultFiles is
// for the first case, RemoveLeftoverResultFiles at the next start for both.

#include <cstdio>
#include <string>

namespace orvex {

class ResultFile {
public:
    // Starts writing `path` (relative to the working directory, or absolute).
    // Prints nothing: check isOpen() and report in the caller's own words. It
    // is false when `path` names a directory or no temporary file could be
    // created beside it; error() then says why.
    explicit ResultFile(std::string path);

    // Removes the temporary file unless commit() succeeded.
    ~ResultFile();

    ResultFile(const ResultFile&) = delete;
    ResultFile& operator=(const ResultFile&) = delete;

    bool isOpen() const { return stream_ != nullptr; }

    // Formats as std::fprintf into the temporary file. The first failed write
    // is remembered and later ones are skipped; commit() reports it. False when
    // the file is not open or a write has failed.
    bool print(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // Overwrites the first bytes of the file with the formatted text, then
    // goes on at the end: for a fixed-width count written first as a
    // placeholder and known only when everything else is written. The text
    // must not be longer than what it overwrites. Same failure rules as print.
    bool printAtStart(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // Flushes, syncs and closes the temporary file and renames it to `path`.
    // True when `path` now holds everything printed. Otherwise prints
    //   The file "<path>" was not written (<reason>); an earlier file of that name is kept.
    // on stdout, removes the temporary file and returns false. A file that
    // never opened fails here too (with the same line). Call it once.
    bool commit();

    // The reason of the first failure, as strerror gives it; empty when none.
    const std::string& error() const { return error_; }

private:
    void fail(int err);

    std::string path_;
    std::string tempPath_;
    std::FILE* stream_ = nullptr;
    std::string error_;
    bool committed_ = false;
};

// Removes the temporary file of every ResultFile of this process that is still
// being written (neither committed nor destroyed), for a process about to end
// without finishing them. The writers' later commits then fail as any failed
// write does. Safe to call from any thread.
void RemoveUnfinishedResultFiles();

// Removes from `directory` (not its subfolders) the regular files named as a
// ResultFile names its temporaries, ".<name>.<16 hex digits>.part", that a
// process which ended during a write left behind. Returns how many were
// removed. Only for a directory no other live process writes result files
// into: its temporaries would go too.
int RemoveLeftoverResultFiles(const std::string& directory);

}  // namespace orvex
