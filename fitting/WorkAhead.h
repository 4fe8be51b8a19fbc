#pragma once
// Work on the elements of an ordered loop done ahead of it on helper threads.
// The elements are split into chunks of consecutive indices; helpers take
// the chunks in increasing order and write only the results of their own
// elements, while the loop on the calling thread goes on. Before the loop
// reads the results of element i it asks done(i): when no helper has
// finished i, the loop does element i itself, by the same operations, so its
// results never depend on which thread did the work or when. The loop never
// waits for a helper: on a loaded machine it is at worst as fast as without
// them.

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace orvex {

class WorkAhead {
public:
    // work(i) does element i of 0 .. count - 1 on a helper; it must touch
    // nothing the loop or another element touches. Up to `helpers` threads
    // start (fewer when there are fewer chunks or a thread cannot be had).
    // An element whose work throws on a helper is left to the loop.
    WorkAhead(int count, int chunk, int helpers, std::function<void(int)> work);
    // Stops the helpers after their current elements and waits for them.
    ~WorkAhead();
    WorkAhead(const WorkAhead&) = delete;
    WorkAhead& operator=(const WorkAhead&) = delete;

    // True when a helper has done element i: its results may be read. False
    // when none has: the caller does it itself, into storage of its own. No
    // helper starts a chunk at or below the last one asked for.
    bool done(int i);

    // Helper threads that started.
    int helpers() const { return static_cast<int>(threads_.size()); }

    // Up to 8 threads in all for the processors this process may run on: the
    // helpers to ask for besides the calling thread.
    static int DefaultHelpers();

private:
    void runHelper();

    int count_, chunk_, chunks_;
    std::function<void(int)> work_;
    std::atomic<int> next_{1};    // the next chunk nobody has taken (0 is the loop's)
    std::atomic<int> passed_{0};  // elements below it need no helper any more
    std::unique_ptr<std::atomic<bool>[]> done_;
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

}  // namespace orvex
