#ifndef ZYORIENTATIONMEMO_H
#define ZYORIENTATIONMEMO_H
// ZyOrientationMemo: the perturbed orientations of the N + 1 points of the
// tests the floating filter left undecided, kept for one insertion (as
// UndecidedOrientationCode gives them: a code of magnitude 2 tells that the
// exact orientation is 0, which the power test's flat simplices ask). The flips
// around a new point on a lattice or on a plane ask for the same coplanar
// points again and again (a third of their undecided tests), each time at the
// cost of the exact and perturbed stages.
//
// An entry is keyed by the points' indices (handle + 1) in increasing order.
// The perturbed orientation is the sign of det[(1, x_r + ε(k_r, k_r², ...))]
// over the points' rows, each moved by its own index: swapping two points
// swaps two rows and flips the sign of every coefficient in ε, so the answer
// for any order is the answer for the sorted one times the parity of the
// permutation. A round begins with every answer forgotten; within it the
// points must not move (one insertion, or all of a point set's), and outside
// a round nothing is kept.
#include <vector>

#include "zy/zycg/zysymbolicperturbation/ZyPredicates.h"

template <int N>
class ZyOrientationMemo final : public ZyUndecidedOrientations {
public:
    // The power test's questions (d = N), answered from the memo within a
    // round, else evaluated.
    int code(int d, const double* q, int kq, const double* const* p, const int* k) override {
        auto evaluate = [&] { return UndecidedOrientationCode(d, q, kq, p, k); };
        return on ? sign(kq, k, evaluate) : evaluate();
    }

    // Turns the memo on for a new round while in scope; a round opened
    // within another is part of it (the points stay put all the while).
    class Round {
    public:
        explicit Round(ZyOrientationMemo& m) : memo(m), wasOn(m.on) {
            if (!wasOn) memo.begin();
        }
        ~Round() { memo.on = wasOn; }
        Round(const Round&) = delete;
        Round& operator=(const Round&) = delete;

    private:
        ZyOrientationMemo& memo;
        bool wasOn;
    };

    bool isOn() const { return on; }

    // The orientation of point kq against the facet k[0..N-1] (indices,
    // positive, pairwise distinct) as evaluate() gives it (a signed code:
    // only its sign depends on the order of the points), from the memo when
    // this round already evaluated the same points in some order.
    template <class Evaluate>
    int sign(int kq, const int* k, Evaluate&& evaluate) {
        int key[N + 1];
        key[0] = kq;
        for (int r = 0; r < N; ++r) key[r + 1] = k[r];
        int parity = 1;
        for (int a = 1; a <= N; ++a)
            for (int b = a; b > 0 && key[b - 1] > key[b]; --b) {
                const int t = key[b];
                key[b] = key[b - 1];
                key[b - 1] = t;
                parity = -parity;
            }
        unsigned h = 0;
        for (int r = 0; r <= N; ++r) h = (h ^ unsigned(key[r])) * 0x9E3779B1u;
        Entry& e = table[h >> (32 - kBits)];
        bool same = e.round == round;
        for (int r = 0; r <= N && same; ++r) same = e.key[r] == key[r];
        if (same) return e.sign * parity;
        const int s = evaluate();
        for (int r = 0; r <= N; ++r) e.key[r] = key[r];
        e.round = round;
        e.sign = s * parity;
        return s;
    }

private:
    static constexpr int kBits = 10;
    struct Entry {
        int key[N + 1];
        unsigned round = 0;
        int sign = 0;
    };

    // Starts a round with nothing kept.
    void begin() {
        if (table.empty()) table.resize(size_t(1) << kBits);
        if (++round == 0) {
            for (Entry& e : table) e.round = 0;
            round = 1;
        }
        on = true;
    }

    std::vector<Entry> table;
    unsigned round = 0;
    bool on = false;
};

#endif
