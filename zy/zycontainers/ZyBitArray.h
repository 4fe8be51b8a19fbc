// ZyBitArray: a growable set of bits over non-negative integers, kept in
// 32-bit words of a ZyRandomAccessArray<int>; bit i is bit i mod 32 of word
// i / 32. Words added by growth carry the initial fill (all ones or all
// zeros), so a bit never written reads as the initial state. Reading a bit
// grows the word array up to its word.
#pragma once

#include "zy/zycontainers/ZyRandomAccessArray.h"

class ZyBitArray {
public:
    // n / 32 + 1 words, all bits set when on, else clear.
    explicit ZyBitArray(int n = 0, bool on = false) : words(n / 32 + 1, on ? -1 : 0) {}

    bool isSet(int i) const { return (static_cast<unsigned>(words[i / 32]) & mask(i)) != 0; }
    void set(int i) {
        words[i / 32] = static_cast<int>(static_cast<unsigned>(words[i / 32]) | mask(i));
    }
    // Flips bit i; returns its old value.
    bool toggle(int i) {
        const bool old = isSet(i);
        words[i / 32] = static_cast<int>(static_cast<unsigned>(words[i / 32]) ^ mask(i));
        return old;
    }
    // Every existing word all ones / all zeros (the fill of later growth stays).
    void setAll() {
        for (int w = 0; w < words.getNum(); ++w) words[w] = -1;
    }
    void clearAll() {
        for (int w = 0; w < words.getNum(); ++w) words[w] = 0;
    }
    // Removes every word; every bit then reads as the initial fill.
    void clear() { words.removeAll(); }

    int getNumWords() const { return words.getNum(); }

private:
    static unsigned mask(int i) { return 1u << (i % 32); }

    ZyRandomAccessArray<int> words;
};
