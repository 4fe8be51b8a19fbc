// ZyIdRecycler: hands out small integer identifiers, reusing released ones
// first (the last released first). A new recycler hands out 0 first; after
// reset the next is 1.
#pragma once

#include <vector>

class ZyIdRecycler {
public:
    // maxId -1: no limit.
    explicit ZyIdRecycler(int maxId = -1) : maxId(maxId), lastId(0) {
        freeIds.reserve(16);
        freeIds.push_back(0);
    }

    // A released identifier, else a fresh one (lastId + 1); -1 when the limit
    // (or the int range) is exhausted.
    long newId() {
        if (freeIds.empty()) {
            const long long next = static_cast<long long>(lastId) + 1;
            const bool room = (maxId != -1 || next <= 2147483647LL) && lastId != maxId;
            if (!room) return -1;
            lastId = static_cast<int>(next);
            return lastId;
        }
        const long id = freeIds.back();
        freeIds.pop_back();
        return id;
    }

    // Makes id available again when it is >= 0 and within the limit.
    void releaseId(long id) {
        if (id >= 0 && (maxId == -1 || id <= maxId)) freeIds.push_back(id);
    }

    void reset() {
        std::vector<long>().swap(freeIds);
        lastId = 0;
    }

    int getMaxId() const { return maxId; }
    int getLastId() const { return lastId; }

private:
    int maxId;
    int lastId;
    std::vector<long> freeIds;  // the top is the back
};
