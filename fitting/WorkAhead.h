#pragma once
// Work on the elements of an ordered loop done ahead of it on helper threads.
// The elements are split into chunks of consecutive indices; helpers take
// the chunks in increasing order, each writing only the results of its own
// elements, while the loop on the calling thread goes on. Before the loop
// reads the results of element i it calls ready(i): when no helper has taken
// i's chunk yet the caller does it itself, when one has it waits for it.
// Every element is worked on exactly once, by the same operations whichever
// thread does it, so the loop sees the results of doing them in order.

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace orvex {

class WorkAhead {
public:
    // work(begin, end) does elements begin .. end - 1 of 0 .. count - 1; it
    // must touch nothing the loop or another chunk touches. Up to `helpers`
    // threads start (fewer when there are fewer chunks or a thread cannot be
    // had: their share is done on the calling thread). A chunk whose work
    // throws on a helper is done again by ready(), which lets that throw.
    WorkAhead(int count, int chunk, int helpers, std::function<void(int, int)> work);
    // Stops the helpers after their current chunks and waits for them.
    ~WorkAhead();
    WorkAhead(const WorkAhead&) = delete;
    WorkAhead& operator=(const WorkAhead&) = delete;

    // Returns once the chunk of element i is done.
    void ready(int i);

    // Helper threads that started.
    int helpers() const { return static_cast<int>(threads_.size()); }

    // Up to 8 threads in all for the processors this process may run on:
    // the helpers to ask for besides the calling thread.
    static int DefaultHelpers();

private:
    enum : int { kPending = 0, kDone = 1, kFailed = 2 };

    void runHelper();
    void finish(int c, int state);

    int count_, chunk_, chunks_;
    std::function<void(int, int)> work_;
    std::atomic<int> next_{0};                   // the next chunk nobody has taken
    std::unique_ptr<std::atomic<int>[]> state_;  // per chunk
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::condition_variable finished_;
    std::vector<std::thread> threads_;
};

}  // namespace orvex
