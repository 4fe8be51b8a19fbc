// Large work arrays of the decimations on huge pages. Their reads jump about
// memory (shuffled visits, fans and rings of scattered vertices): on 4 KiB
// pages nearly every such read past the caches also misses the address
// translation caches, and every first touch of a page is a page fault.
#pragma once

#include <cstddef>
#include <iterator>
#include <vector>

namespace orvex {

// Asks the kernel to back the whole 2 MiB pages inside [p, p + bytes) with
// huge pages (honoured where transparent huge pages are enabled on request;
// ignored elsewhere). Only a hint: nothing stored changes. Regions under
// 4 MiB are left alone.
void AdviseHugePages(const void* p, std::size_t bytes);

// Gives v room for n elements on fresh memory advised as above, moving what
// it holds there; nothing when it has the room already. Call before the
// elements are first written: pages touched before the advice stay small.
template <class T>
void ReserveOnHugePages(std::vector<T>& v, std::size_t n) {
    if (n <= v.capacity()) return;
    std::vector<T> room;
    room.reserve(n);
    AdviseHugePages(room.data(), n * sizeof(T));
    room.insert(room.end(), std::make_move_iterator(v.begin()), std::make_move_iterator(v.end()));
    v.swap(room);
}

}  // namespace orvex
