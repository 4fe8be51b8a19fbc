#pragma once
// A private naming service and geometry server for one test program.
//
// The constructor starts omniNames on a free loopback port with a fresh data
// directory, writes its reference to name.ref, starts the `server` program in
// a fresh working directory (it writes files there) and waits, bounded, for
// "Server started". The destructor stops both by their saved process ids and
// removes the directories. Each test program gets its own pair, so tests run
// in parallel safely even though the server's state is process-wide.
//
// The server program is the one built with the tests (ORVEX_SERVER_EXE);
// the environment variable of the same name overrides it.

#include <chrono>
#include <string>
#include <vector>

#include <omniORB4/CORBA.h>
#include <omniORB4/Naming.hh>

#include "Orvex.hh"

class OrvexTestServer {
public:
    // How the server is told where to listen: -ORBendPoint giop:tcp:127.0.0.1:
    // on its command line, or nothing (its own default).
    enum class Endpoint { Loopback, ServerDefault };

    // `serverArgs` are appended to the server's command line (after the
    // naming-service reference and the loopback endpoint, when given).
    explicit OrvexTestServer(std::vector<std::string> serverArgs = {},
                             Endpoint endpoint = Endpoint::Loopback);
    ~OrvexTestServer();
    OrvexTestServer(const OrvexTestServer&) = delete;
    OrvexTestServer& operator=(const OrvexTestServer&) = delete;

    // The server's object, found through name.ref exactly as the client finds
    // it; the test process's ORB allows messages of 1 GiB.
    Orvex_ptr orvex();

    // The root naming context of this test's naming service (a new reference).
    CosNaming::NamingContext_ptr namingContext();

    std::string workDir() const { return workDir_; }
    std::string nameRefPath() const { return root_ + "/name.ref"; }
    // Everything the server wrote to stdout and stderr so far.
    std::string output() const;
    // Waits (bounded) until output() contains `text`; false on timeout or
    // when the server has ended.
    bool waitForOutput(const std::string& text,
                       std::chrono::milliseconds timeout = std::chrono::seconds(20));

    // Sends SIGTERM, waits for the server to end (SIGKILL after 20 s) and
    // returns its exit status (128 + signal number when a signal ended it).
    // After the server has ended it returns the status it ended with.
    int terminate();
    bool serverRunning();
    // Ends the running server with `signal` (SIGKILL leaves its name bound,
    // as a crash would) and starts a new one against the same naming service,
    // in the same working directory, waiting for "Server started" again.
    void restartServer(int signal);
    int serverPid() const { return serverPid_; }

    // The process-wide client ORB of the test program (created on first use).
    static CORBA::ORB_ptr orb();

    // Runs the server program once with exactly `args` in a fresh directory
    // and returns its exit status and output (killed after `timeout`).
    struct Result {
        int status;
        std::string output;
    };
    static Result runServerOnce(const std::vector<std::string>& args,
                                std::chrono::milliseconds timeout = std::chrono::seconds(30));

    static std::string serverExecutable();

private:
    void startServer();
    void stopAll();

    std::string root_;
    std::string workDir_;
    std::string serverLog_;
    int namesPid_ = -1;
    int serverPid_ = -1;
    int lastStatus_ = -1;
    std::string ior_;
    std::vector<std::string> serverArgs_;
    Endpoint endpoint_;
    Orvex_var orvex_;
};
