#pragma once
// Work on the elements of an ordered loop done ahead of it on helper threads.
// The elements are split into chunks of consecutive indices, each claimed by
// exactly one party: helpers claim the chunks in increasing order and write
// only the results of their own elements, while the loop on the calling
// thread goes on. Before the loop reads the results of element i it asks
// done(i). When no helper has claimed i's chunk, the loop claims it and does
// its elements itself, by the same operations, so its results never depend on
// which thread did the work or when. In a helper's chunk each element is
// claimed too: the loop takes one the helper has not begun (the helper then
// leaves it the rest of the chunk) and waits only for the one the helper is
// at. No element is worked on twice, save one whose work threw on a helper.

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
    // when the caller is to do it itself, into storage of its own: no helper
    // had begun i, or i's work threw on a helper. Waits while a helper is at
    // work on i. No helper claims a chunk at or below the last one asked for.
    bool done(int i);

    // Helper threads that started.
    int helpers() const { return static_cast<int>(threads_.size()); }

    // Up to 8 threads in all for the processors this process may run on: the
    // helpers to ask for besides the calling thread.
    static int DefaultHelpers();

private:
    enum class Holder : unsigned char { kFree, kHelper, kLoop };  // of a chunk
    // An element: not begun, on a helper, done by it, its work threw there,
    // or taken by the loop.
    enum class Step : unsigned char { kPending, kWorking, kFinished, kLeftToLoop, kTaken };

    void runHelper();

    int count_, chunk_, chunks_;
    std::function<void(int)> work_;
    std::atomic<int> next_{1};  // the next chunk a helper may try (0 is the loop's)
    std::unique_ptr<std::atomic<Holder>[]> claim_;  // per chunk
    std::unique_ptr<std::atomic<Step>[]> state_;    // per element
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

}  // namespace orvex
