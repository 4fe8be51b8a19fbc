/*
 * Runs a naming service and the server under test as child processes and talks to them through
 * their log files, their exit statuses and CORBA. Output is never piped: spawn sends it to a file,
 * and readiness is found by polling that file against a deadline. The naming service must be up
 * first, because its reference, read from its log, goes onto the server's command line. A process
 * id member above zero means a child not yet reaped, and the methods that collect a status reset
 * it to -1. The client ORB is shared by all instances, and the last one to go destroys it.
 */
#include "tests/support/OrvexTestServer.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>

#include "idl/OrvexCorba.h"

using namespace orvex;

#ifndef ORVEX_SERVER_EXE
#error "ORVEX_SERVER_EXE must name the server program"
#endif

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Counts live OrvexTestServer objects, so that g_orb is destroyed only when the count returns to
// zero. Setting it back to nil lets a later orb() call create a new one.
int g_instances = 0;
CORBA::ORB_var g_orb;

// A file that cannot be opened reads as an empty string, so a log can be polled before anything is
// in it.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string makeTempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/orvex-test-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    // mkdtemp replaces the X characters in place, so it needs a writable, null-terminated buffer.
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) throw std::runtime_error("cannot create a temporary directory");
    return buf.data();
}

// Absolute path of a program on PATH (resolved before fork: execv in the
// child must not search or allocate).
std::string findOnPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        // An empty PATH entry stands for the current directory.
        const std::string candidate = (dir.empty() ? "." : dir) + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    throw std::runtime_error(program + " not found on PATH");
}

// Starts `argv` in `cwd` with stdout and stderr appended to `logPath` and
// stdin from /dev/null. Only async-signal-safe calls happen in the child: the
// test process runs ORB threads.
pid_t spawn(const std::vector<std::string>& argv, const std::string& cwd,
            const std::string& logPath) {
    // The pointers refer to the strings of `argv`, which outlive the fork. The array is built here
    // because the child must not allocate.
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // O_APPEND makes a restarted server add to the same log instead of overwriting it. O_CLOEXEC
    // drops these descriptors at execv, while the copies made by dup2 stay open.
    const int logFd = open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    const int nullFd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (logFd < 0 || nullFd < 0) throw std::runtime_error("cannot open " + logPath);
    // The signal mask survives fork and exec. Without an empty one, a child started from a thread
    // that blocks SIGTERM would not react to it.
    sigset_t none;
    sigemptyset(&none);
    const pid_t pid = fork();
    if (pid == 0) {
        // _exit skips the exit handlers and stdio buffers copied from the test process. Status 126
        // means the setup failed, 127 that the program could not be executed.
        if (dup2(nullFd, 0) < 0 || dup2(logFd, 1) < 0 || dup2(logFd, 2) < 0) _exit(126);
        if (chdir(cwd.c_str()) != 0) _exit(126);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    close(logFd);
    close(nullFd);
    if (pid < 0) throw std::runtime_error("fork failed");
    return pid;
}

// Follows the shell's convention: a child ended by SIGTERM (15) gives 128 + 15 = 143.
int exitStatus(int st) {
    if (WIFEXITED(st)) return WEXITSTATUS(st);
    if (WIFSIGNALED(st)) return 128 + WTERMSIG(st);
    return -1;
}

// Waits up to `timeout` for `pid`; returns its exit status, or -1 when it is
// still running.
int waitFor(pid_t pid, std::chrono::milliseconds timeout) {
    // A timeout of 0 ms still makes one check, which is how callers ask whether a process is
    // alive. A status can be collected only once: the successful waitpid reaps the child, and a
    // second call for the same id would give -2.
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int st = 0;
        const pid_t r = waitpid(pid, &st, WNOHANG);
        if (r == pid) return exitStatus(st);
        if (r < 0) return -2;  // not our child any more
        if (std::chrono::steady_clock::now() >= end) return -1;
        std::this_thread::sleep_for(5ms);
    }
}

// SIGTERM, then SIGKILL when it does not end within `grace`.
int stopProcess(pid_t pid, std::chrono::milliseconds grace) {
    kill(pid, SIGTERM);
    int status = waitFor(pid, grace);
    // Only -1 means still running; -2 must not lead to a kill, since the id is no longer our
    // child's.
    if (status == -1) {
        kill(pid, SIGKILL);
        status = waitFor(pid, 10s);
    }
    return status;
}

}  // namespace

std::string OrvexTestServer::serverExecutable() {
    const char* env = std::getenv("ORVEX_SERVER_EXE");
    return env && *env ? env : ORVEX_SERVER_EXE;
}

CORBA::ORB_ptr OrvexTestServer::orb() {
    if (CORBA::is_nil(g_orb)) {
        static char program[] = "orvex-test";
        char* argv[] = {program, nullptr};
        int argc = 1;
        g_orb = initOrvexOrb(argc, argv);
    }
    // The caller gets a borrowed pointer, as g_orb keeps the ownership.
    return g_orb.in();
}

OrvexTestServer::OrvexTestServer(std::vector<std::string> serverArgs, Endpoint endpoint)
    : serverArgs_(std::move(serverArgs)), endpoint_(endpoint) {
    ++g_instances;
    try {
        root_ = makeTempDir();
        workDir_ = root_ + "/work";
        serverLog_ = root_ + "/server.log";
        fs::create_directory(workDir_);
        fs::create_directory(root_ + "/names");

        const std::string namesLog = root_ + "/names.log";
        // The port after the last colon is left empty, so the system picks a free one. The log is
        // then the place to learn the reference.
        namesPid_ = spawn({findOnPath("omniNames"), "-start", "-always", "-datadir",
                           root_ + "/names", "-ORBendPoint", "giop:tcp:127.0.0.1:"},
                          root_, namesLog);
        const std::regex iorPattern("Root context is (IOR:[0-9a-fA-F]+)");
        std::string ior;
        const auto end = std::chrono::steady_clock::now() + 20s;
        while (ior.empty()) {
            std::smatch m;
            const std::string log = readFile(namesLog);
            if (std::regex_search(log, m, iorPattern)) {
                ior = m[1];
                break;
            }
            if (waitFor(namesPid_, 0ms) != -1) {
                // waitFor has already reaped the process, so the id is cleared to keep stopAll
                // from signalling it.
                namesPid_ = -1;
                throw std::runtime_error("omniNames ended before it was ready:\n" + log);
            }
            if (std::chrono::steady_clock::now() >= end)
                throw std::runtime_error("omniNames did not start within 20 s:\n" + log);
            std::this_thread::sleep_for(10ms);
        }
        // The temporary stream closes at the end of this statement, so the file is complete before
        // the server starts.
        std::ofstream(nameRefPath()) << ior << "\n";
        ior_ = ior;
        startServer();
    } catch (...) {
        // The destructor does not run when a constructor throws, so its cleanup is repeated here.
        stopAll();
        fs::remove_all(root_);
        if (--g_instances == 0 && !CORBA::is_nil(g_orb)) {
            g_orb->destroy();
            g_orb = CORBA::ORB::_nil();
        }
        throw;
    }
}

void OrvexTestServer::startServer() {
    std::vector<std::string> args = {serverExecutable(), "-ORBInitRef", "NameService=" + ior_};
    if (endpoint_ == Endpoint::Loopback) {
        args.push_back("-ORBendPoint");
        args.push_back("giop:tcp:127.0.0.1:");
    }
    args.insert(args.end(), serverArgs_.begin(), serverArgs_.end());
    // The log keeps the output of earlier runs. With 500 bytes already there, the search starts at
    // offset 500 and an old "Server started" cannot match.
    const size_t before = output().size();
    serverPid_ = spawn(args, workDir_, serverLog_);
    const auto end = std::chrono::steady_clock::now() + 30s;
    while (output().find("Server started\n", before) == std::string::npos) {
        if (!serverRunning() || std::chrono::steady_clock::now() >= end)
            throw std::runtime_error("the server did not start:\n" + output());
        std::this_thread::sleep_for(10ms);
    }
}

void OrvexTestServer::restartServer(int signal) {
    // The cached reference belongs to the process about to end; clearing it makes orvex() resolve
    // the name again.
    orvex_ = Orvex::_nil();
    if (serverPid_ > 0) {
        kill(serverPid_, signal);
        lastStatus_ = waitFor(serverPid_, 20s);
        serverPid_ = -1;
    }
    startServer();
}

OrvexTestServer::~OrvexTestServer() {
    // The reference is released while the ORB still exists.
    orvex_ = Orvex::_nil();
    stopAll();
    std::error_code ec;
    fs::remove_all(root_, ec);
    if (--g_instances == 0 && !CORBA::is_nil(g_orb)) {
        // An exception leaving a destructor would terminate the test program.
        try {
            g_orb->destroy();
        } catch (CORBA::Exception&) {
        }
        g_orb = CORBA::ORB::_nil();
    }
}

void OrvexTestServer::stopAll() {
    // The server goes first, while its naming service is still up. Cleared ids make a second call
    // harmless.
    if (serverPid_ > 0) {
        stopProcess(serverPid_, 20s);
        serverPid_ = -1;
    }
    if (namesPid_ > 0) {
        stopProcess(namesPid_, 5s);
        namesPid_ = -1;
    }
}

std::string OrvexTestServer::output() const { return readFile(serverLog_); }

bool OrvexTestServer::waitForOutput(const std::string& text, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (output().find(text) != std::string::npos) return true;
        if (!serverRunning() || std::chrono::steady_clock::now() >= end) {
            // Reads once more, because the text may have arrived between the first search and the
            // end of the server or the deadline.
            return output().find(text) != std::string::npos;
        }
        std::this_thread::sleep_for(10ms);
    }
}

// Also collects the status: the first call after the server ended stores it in lastStatus_ for
// terminate() and clears the id.
bool OrvexTestServer::serverRunning() {
    if (serverPid_ <= 0) return false;
    const int status = waitFor(serverPid_, 0ms);
    if (status == -1) return true;
    lastStatus_ = status;
    serverPid_ = -1;
    return false;
}

int OrvexTestServer::terminate() {
    if (serverPid_ > 0) {
        lastStatus_ = stopProcess(serverPid_, 20s);
        serverPid_ = -1;
    }
    return lastStatus_;
}

Orvex_ptr OrvexTestServer::orvex() {
    if (CORBA::is_nil(orvex_)) {
        CosNaming::NamingContext_var nc = namingContext();
        CosNaming::Name name;
        name.length(1);
        // The name component takes ownership of the strings, hence the copies.
        name[0].id = CORBA::string_dup("orvex");
        name[0].kind = CORBA::string_dup("");
        CORBA::Object_var obj = nc->resolve(name);
        orvex_ = Orvex::_narrow(obj);
        if (CORBA::is_nil(orvex_)) throw std::runtime_error("\"orvex\" is not an Orvex object");
    }
    return orvex_.in();
}

CosNaming::NamingContext_ptr OrvexTestServer::namingContext() {
    std::ifstream in(nameRefPath());
    std::string ref;
    std::getline(in, ref);
    CORBA::Object_var obj = orb()->string_to_object(ref.c_str());
    CosNaming::NamingContext_var nc = CosNaming::NamingContext::_narrow(obj);
    if (CORBA::is_nil(nc)) throw std::runtime_error("name.ref holds no naming context");
    // Hands the reference over to the caller, who must release it.
    return nc._retn();
}

OrvexTestServer::Result OrvexTestServer::runServerOnce(const std::vector<std::string>& args,
                                                       std::chrono::milliseconds timeout) {
    const std::string root = makeTempDir();
    const std::string log = root + "/server.log";
    std::vector<std::string> argv = {serverExecutable()};
    argv.insert(argv.end(), args.begin(), args.end());
    Result result{-1, {}};
    try {
        const pid_t pid = spawn(argv, root, log);
        result.status = waitFor(pid, timeout);
        if (result.status == -1) {
            stopProcess(pid, 5s);
            // A timeout is reported as -1, not as the status the stop produced, such as 143 after
            // SIGTERM.
            result.status = -1;
        }
        result.output = readFile(log);
    } catch (...) {
        fs::remove_all(root);
        throw;
    }
    fs::remove_all(root);
    return result;
}
