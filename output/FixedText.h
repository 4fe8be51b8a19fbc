// Numbers as text the way std::printf writes them, without its machinery
// (which cost as much as a decimation's own work for its result file, and
// most of the weighted triangulation's printed lines).
#pragma once

#include <cstddef>
#include <string>

#include "output/ResultFile.h"

namespace orvex {

// Appends v as "%lf" prints it: fixed, six decimals, the exact value rounded
// half to even.
void AppendFixed6(std::string& text, double v);

// Appends n as "%d" prints it.
void AppendInt(std::string& text, int n);

// Lines gathered for a result file and printed into it about 64 KB at a
// time: text() takes a line's characters, endLine() ends it, flush() prints
// what is left (before the file's commit).
class BlockedLines {
public:
    explicit BlockedLines(ResultFile& file) : file_(file) { text_.reserve(kBlock + 256); }
    std::string& text() { return text_; }
    void endLine() {
        text_ += '\n';
        if (text_.size() >= kBlock) flush();
    }
    void flush() {
        if (!text_.empty()) file_.print("%s", text_.c_str());
        text_.clear();
    }

private:
    static constexpr std::size_t kBlock = std::size_t(1) << 16;
    ResultFile& file_;
    std::string text_;
};

}  // namespace orvex
