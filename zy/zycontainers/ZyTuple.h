// A pair of two long values, copied as a plain value. The graphs keep their
// half-edges, edge handles and vertex pairs in it.
#pragma once

class ZyTuple {
public:
    // (0, 0): a default pair never holds an undefined value.
    ZyTuple() : first(0), second(0) {}
    ZyTuple(long a, long b) : first(a), second(b) {}

    long& car() { return first; }
    const long& car() const { return first; }
    long& cdr() { return second; }
    const long& cdr() const { return second; }

    bool operator==(const ZyTuple& o) const { return first == o.first && second == o.second; }
    bool operator!=(const ZyTuple& o) const { return !(*this == o); }

private:
    long first;
    long second;
};
