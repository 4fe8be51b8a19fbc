#pragma once
// Processor-time stopwatch. Intervals are in milliseconds: clock ticks are
// divided by the clock's real tick rate (CLOCKS_PER_SEC, 10^6 here) and
// multiplied by 1000, so the drivers' getLastTime(1000) is in seconds.
#include <ctime>
#include <ostream>

class TimerSwitch {
public:
    virtual ~TimerSwitch() = default;
    virtual void on() { running_ = 1; }
    virtual void off() { running_ = 0; }

protected:
    int running_ = 0;
};

class CpuTimer : public TimerSwitch {
public:
    // Converts a tick count to the timer's unit (milliseconds).
    static double ticksToMs(std::clock_t ticks) {
        return static_cast<double>(ticks) * 1000.0 / static_cast<double>(CLOCKS_PER_SEC);
    }

    CpuTimer() = default;

    void on() override {
        running_ = 1;
        restart();
    }
    void off() override {
        running_ = 0;
        stop();
    }

    void reset() {
        last_ = 0.0;
        total_ = 0.0;
        running_ = 0;
    }
    // Only when stopped: last := 0, running, start tick := now.
    void start() { startAt(std::clock()); }
    // Reads the clock first; only when running: last := now - start, total += last.
    void stop() { stopAt(std::clock()); }
    void restart() {
        reset();
        start();
    }
    // The same with an explicit clock reading, so the arithmetic is testable.
    void startAt(std::clock_t now) {
        if (running_) return;
        last_ = 0.0;
        running_ = 1;
        startTick_ = now;
    }
    void stopAt(std::clock_t now) {
        if (!running_) return;
        running_ = 0;
        last_ = ticksToMs(now - startTick_);
        total_ += last_;
    }

    double getLastTime(int n) const { return last_ / n; }
    double getTotalTime(int n) const { return total_ / n; }
    bool isRunning() const { return running_ == 1; }
    bool isStopped() const { return running_ == 0; }
    void toggle() {
        if (running_)
            off();
        else
            on();
    }
    void print(std::ostream& out, int n) const {
        out << "Total cpu time                  [ms]: " << total_ / n << "\n";
        if (total_ != last_) out << "Cpu time since last start/resume[ms]: " << last_ / n << "\n";
    }

private:
    double last_ = 0.0;
    double total_ = 0.0;
    std::clock_t startTick_ = 0;
};
