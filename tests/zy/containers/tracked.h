// Test element type that owns heap memory and knows its own address, so a
// container that moves it as raw bytes (without running its constructors) is
// caught: the self check fails, and AddressSanitizer sees the double free or
// the leak that such a move causes.
#pragma once

#include <gtest/gtest.h>

struct Tracked {
    static int live;  // constructed and not yet destroyed

    explicit Tracked(int v = 0) : value(new int(v)), self(this) { ++live; }
    Tracked(const Tracked& o) : value(new int(o.get())), self(this) { ++live; }
    Tracked(Tracked&& o) noexcept : value(o.value), self(this) {
        o.value = nullptr;
        ++live;
    }
    Tracked& operator=(const Tracked& o) {
        *value = o.get();
        return *this;
    }
    ~Tracked() {
        EXPECT_EQ(self, this) << "element was moved as raw bytes";
        delete value;
        --live;
    }
    int get() const {
        EXPECT_EQ(self, this) << "element was moved as raw bytes";
        return value ? *value : -1;
    }

    int* value;
    Tracked* self;
};

inline int Tracked::live = 0;
