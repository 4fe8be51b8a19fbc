#pragma once
// The IGES export of the NURBS fit: every converted patch becomes one rational
// B-spline surface entity (type 128) of one Bezier span, degree d both ways,
// in "tensor.igs" (Start, Global, Directory Entry, Parameter Data and
// Terminate sections, 80 columns per record followed by a carriage return and
// a line feed). The parameter lines are also left in "tensorp.igs" (80
// columns and a line feed each), as the export's second product.
//
// The entities are checked (and refused) on the caller's thread and
// formatted on a helper thread in the order given; the bytes are those of
// formatting them in place. A failure of the helper (out of memory) is
// thrown again by the next call.
//
// Both files are written in the server's working directory through
// ResultFile: each is replaced only when written completely; a failed write
// prints ResultFile's line and keeps the earlier file. The parameter lines go
// to "tensorp.igs" as they are formatted, a megabyte at a time (and so do the
// directory records to "tensor.igs"), and are copied behind the directory
// section at the end, a block at a time, so memory stays bounded whatever the
// number of patches; "tensor.igs" is written only when
// "tensorp.igs" was (and reads back whole).
//
// The global section names the file "tensor.igs", the units inches, version
// flag 11 and drafting standard 0, with fixed date texts (the file does not
// record when it was written).
//
// Record layouts:
//   directory record 1: "%8d" x 8 (128, parameter pointer, 0, 1, 0, 0, 0, 0),
//     status "00000001", "D", "%7d" sequence;
//   directory record 2: "%8d" x 5 (128, 0, 0, parameter line count, form 2),
//     32 blanks, "D", "%7d" sequence;
//   parameter lines: fields in columns 1-64 (never split across lines),
//     "%8d" the entity's first directory sequence, "P", "%7d" sequence.
// Fields: integers in their digits, knots and the parameter range "%3.1f",
// reals "%12.6e" (non-negative) or "%13.6e" (negative), each followed by ","
// and the last by ";".

#include <memory>
#include <string>

#include "output/ResultFile.h"

namespace orvex {

class IgesWriter {
public:
    // Opens both files and writes the start and global sections; isOpen() is
    // false (with "Can't open tensor.igs for writing\n" or "Can't open
    // tensorp.igs for writing\n" printed) when either cannot be created.
    IgesWriter();
    ~IgesWriter();
    IgesWriter(const IgesWriter&) = delete;
    IgesWriter& operator=(const IgesWriter&) = delete;

    bool isOpen() const;

    // Appends one entity of degree d (1 .. 99): control points X, Y, Z and
    // weights W, (d + 1)^2 each, entry (i, j) at i + (d + 1) j. Refuses, with
    // "Patch %d not exported to tensor.igs: a coefficient is not a finite
    // number\n" (the entity's 0-based number) and writing nothing, when a
    // value is not finite; returns false then, and when the file is not open.
    bool writeEntity128(const float* X, const float* Y, const float* Z, const float* W, int d);

    // Commits "tensorp.igs", appends its lines as the parameter section and
    // the terminate record, and commits "tensor.igs". Returns true when
    // "tensor.igs" was written completely; a parameter copy that cannot be
    // read back prints "Can't read tensorp.igs back, tensor.igs is not
    // written\n".
    bool finish();

    // Directory and parameter records written so far.
    int directoryLines();
    int parameterLines();

    // The text of the start and global sections, each record with its
    // carriage return and line feed.
    static std::string StartAndGlobal();

private:
    class Formatter;

    void appendEntity(const float* X, const float* Y, const float* Z, const float* W, int d);
    void drain();
    void putField(const char* text, int length, int width);
    void putInt(long value);
    void putKnot(double value, char delimiter);
    void putReal(float value);
    void endParamLine();
    void flushPending(std::size_t atLeast);
    bool copyParameterLines(long lines);

    std::unique_ptr<ResultFile> main_, params_;
    char line_[64];  // the parameter line being filled, lineLength_ columns of it
    int lineLength_ = 0;
    std::string pending_;  // finished parameter lines not yet written
    std::string records_;  // directory records not yet written
    long directoryCounter_ = 1, parameterCounter_ = 1;
    long entityDirectory_ = 0;
    int entityLines_ = 0;
    int entities_ = 0;
    bool finished_ = false;
    // Formats the accepted entities on a thread of its own, in order, while
    // the caller computes the next ones; null when no thread could be had
    // (they are formatted in place then).
    std::unique_ptr<Formatter> formatter_;
};

}  // namespace orvex
