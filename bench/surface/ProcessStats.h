// What /proc tells about another process (the server under benchmark): the
// processor time it has used and its resident sizes.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace orvex {

// The fields of /proc/<pid>/stat after the command name (which may hold
// spaces), empty when the process is gone.
inline std::string StatFieldsAfterName(int pid) {
    FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
    if (!f) return {};
    char buf[1024];
    const size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    buf[n] = 0;
    const char* p = std::strrchr(buf, ')');
    return p && p[1] ? std::string(p + 2) : std::string();
}

// Processor seconds `pid` has used so far: on a shared machine wall time also
// counts the waits for a core.
inline double ProcessCpuSeconds(int pid) {
    // utime and stime are the 12th and 13th fields after the name.
    unsigned long utime = 0, stime = 0;
    std::sscanf(StatFieldsAfterName(pid).c_str(),
                "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime);
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

// Minor page faults of `pid` so far: a first touch of fresh memory costs
// far more than the work on it on some machines, and the count does not
// depend on the load.
inline long ProcessMinorFaults(int pid) {
    unsigned long minflt = 0;
    std::sscanf(StatFieldsAfterName(pid).c_str(), "%*c %*d %*d %*d %*d %*d %*u %lu", &minflt);
    return static_cast<long>(minflt);
}

// A /proc/<pid>/status field in kB, -1 when missing.
inline long StatusKb(int pid, const char* field) {
    FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
    if (!f) return -1;
    char line[256];
    long kb = -1;
    const size_t n = std::strlen(field);
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, field, n) == 0 && line[n] == ':') kb = std::atol(line + n + 1);
    std::fclose(f);
    return kb;
}

}  // namespace orvex
