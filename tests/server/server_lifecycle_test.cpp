// The server program as a whole: start-up failures, shut-down by signal,
// replacing a stale name, one request at a time, and large requests.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/OrvexTestServer.h"
#include "tests/support/SurfaceOverCorba.h"
#include "tests/surface/MeshFixtures.h"

namespace {

CosNaming::Name orvexName() {
    CosNaming::Name name;
    name.length(1);
    name[0].id = CORBA::string_dup("orvex");
    name[0].kind = CORBA::string_dup("");
    return name;
}

bool nameIsBound(OrvexTestServer& server) {
    CosNaming::NamingContext_var nc = server.namingContext();
    try {
        CORBA::Object_var obj = nc->resolve(orvexName());
        return true;
    } catch (CosNaming::NamingContext::NotFound&) {
        return false;
    }
}

// The server's output without its one "Listening on 127.0.0.1:<port>" line.
std::string withoutLoopbackLine(const std::string& output) {
    static const std::regex line("^Listening on 127\\.0\\.0\\.1:[0-9]+\n");
    return std::regex_replace(output, line, "", std::regex_constants::format_first_only);
}

// Waits for the server to end by itself; its status, or -1 on timeout.
int waitForExit(OrvexTestServer& server, std::chrono::seconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (server.serverRunning()) {
        if (std::chrono::steady_clock::now() >= end) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return server.terminate();
}

// The server run without any naming-service configuration: no config file,
// no environment settings.
void isolateFromOmniOrbConfiguration() {
    static const std::string emptyConfig = [] {
        std::string path = testing::TempDir() + "/orvex-empty-omniORB.cfg";
        std::ofstream(path) << "";
        return path;
    }();
    setenv("OMNIORB_CONFIG", emptyConfig.c_str(), 1);
    unsetenv("ORBInitRef");
    unsetenv("ORBDefaultInitRef");
}

}  // namespace

TEST(ServerStartUp, FailuresAreReportedWithStatusOne) {
    isolateFromOmniOrbConfiguration();
    const std::string exe = OrvexTestServer::serverExecutable();
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string expected;  // the whole output, or the start of its last line
        bool lastLineOnly;
    } cases[] = {
        {"no naming service configured", {}, exe + ": can't resolve `NameService'\n", false},
        // Configured but nobody listens: a system exception, printed alone.
        {"naming service unreachable",
         {"-ORBInitRef", "NameService=corbaloc::127.0.0.1:1/NameService", "-ORBendPoint",
          "giop:tcp:127.0.0.1:"},
         "CORBA::TRANSIENT (minor TRANSIENT_ConnectFailed",
         true},
        {"ORB initialisation fails", {"-ORBgiopMaxMsgSize", "lots"}, "CORBA::INITIALIZE", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const OrvexTestServer::Result r = OrvexTestServer::runServerOnce(c.args);
        EXPECT_EQ(r.status, 1);
        if (c.lastLineOnly) {
            // omniORB may log lines of its own before ours.
            const size_t from = r.output.rfind('\n', r.output.size() - 2);
            const std::string last = r.output.substr(from == std::string::npos ? 0 : from + 1);
            EXPECT_EQ(last.substr(0, c.expected.size()), c.expected) << r.output;
        } else {
            EXPECT_EQ(r.output, c.expected);
        }
        EXPECT_EQ(r.output.find("Server started"), std::string::npos);
    }
}

// A reference that is not a naming context: the running server's own object.
TEST(ServerStartUp, NameServiceThatIsNotANamingContextIsRefused) {
    OrvexTestServer server;
    CORBA::String_var ior = OrvexTestServer::orb()->object_to_string(server.orvex());
    const OrvexTestServer::Result r =
        OrvexTestServer::runServerOnce({"-ORBInitRef", std::string("NameService=") + ior.in(),
                                        "-ORBendPoint", "giop:tcp:127.0.0.1:"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output, OrvexTestServer::serverExecutable() +
                            ": `NameService' is not a NamingContext object reference\n");
}

// A server killed earlier leaves its name behind; the next start replaces it.
TEST(ServerStartUp, StaleBindingIsReplaced) {
    OrvexTestServer server;
    CORBA::String_var before = OrvexTestServer::orb()->object_to_string(server.orvex());
    server.restartServer(SIGKILL);
    ASSERT_TRUE(nameIsBound(server));
    CORBA::String_var after = OrvexTestServer::orb()->object_to_string(server.orvex());
    EXPECT_STRNE(before.in(), after.in());
    server.orvex()->execReset();  // the new binding reaches the new server
}

TEST(ServerShutDown, SignalUnbindsTheNameAndEndsWithStatusZero) {
    for (const int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig == SIGTERM ? "SIGTERM" : "SIGINT");
        OrvexTestServer server;
        server.orvex()->execReset();
        ASSERT_TRUE(nameIsBound(server));
        ASSERT_EQ(kill(server.serverPid(), sig), 0);
        EXPECT_EQ(waitForExit(server, std::chrono::seconds(20)), 0);
        EXPECT_FALSE(nameIsBound(server));
        EXPECT_EQ(withoutLoopbackLine(server.output()), "Server started\n");
    }
}

// A server killed while it wrote a result file leaves its hidden temporary;
// the next server in that directory removes it before it serves, and nothing else.
TEST(ServerStartUp, TemporariesOfAKilledRunAreRemoved) {
    OrvexTestServer server;
    const std::string dir = server.workDir() + "/";
    const std::string leftover = ".newop.txt.00c0ffee00c0ffee.part";
    std::ofstream(dir + leftover) << "half a li";
    std::ofstream(dir + "newop.txt") << "an earlier mesh\n";
    std::ofstream(dir + ".newop.txt.keep") << "not a temporary\n";
    server.restartServer(SIGKILL);
    EXPECT_FALSE(std::filesystem::exists(dir + leftover));
    EXPECT_TRUE(std::filesystem::exists(dir + "newop.txt"));
    EXPECT_TRUE(std::filesystem::exists(dir + ".newop.txt.keep"));
    EXPECT_NE(
        server.output().find("Removed 1 unfinished result file(s) an earlier run left here\n"),
        std::string::npos)
        << server.output();
    EXPECT_EQ(server.terminate(), 0);
}

// With its address space used up (as after an allocation that failed for
// want of it) the server can start no new thread; SIGTERM still withdraws the
// name and ends it with a status, never an abort.
TEST(ServerShutDown, SignalWithTheAddressSpaceUsedUpEndsCleanly) {
    OrvexTestServer server;
    server.orvex()->execReset();
    unsigned long pages = 0;
    {
        std::ifstream statm("/proc/" + std::to_string(server.serverPid()) + "/statm");
        statm >> pages;
    }
    ASSERT_GT(pages, 0u);
    rlimit limit{};
    limit.rlim_cur = limit.rlim_max = pages * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
    ASSERT_EQ(prlimit(server.serverPid(), RLIMIT_AS, &limit, nullptr), 0);
    const int status = server.terminate();
    EXPECT_TRUE(status == 0 || status == 1) << status << "\n" << server.output();
    EXPECT_EQ(server.output().find("terminate called"), std::string::npos) << server.output();
    EXPECT_FALSE(nameIsBound(server));
}

TEST(ServerShutDown, NameRemovedMeanwhileIsReportedWithStatusOne) {
    OrvexTestServer server;
    CosNaming::NamingContext_var nc = server.namingContext();
    nc->unbind(orvexName());
    EXPECT_EQ(server.terminate(), 1);
    EXPECT_EQ(withoutLoopbackLine(server.output()),
              "Server started\n" + OrvexTestServer::serverExecutable() +
                  ": Got a `NotFound' exception (missing node)\n");
}

// Two clients call at once. The server's printed blocks show whether two
// operations ever ran together: with one request at a time, the output is a
// sequence of whole blocks of the two operations, never interleaved.
TEST(ServerConcurrency, OperationsOfTwoClientsNeverOverlap) {
    OrvexTestServer server;
    Orvex_var orvex = Orvex::_duplicate(server.orvex());

    PatchFitInfo info{};
    info.resolution = 1;
    info.coloring = 1;
    BezierFitInfo bezier{};
    bezier.resolution = 2;
    const int kCalls = 150;

    const size_t start = server.output().size();
    std::atomic<int> failures{0};
    auto client = [&](bool nurb) {
        try {
            for (int i = 0; i < kCalls; ++i) {
                if (nurb)
                    orvex->execPatchFitNURB(info);
                else
                    orvex->execBezierPatchFit(bezier);
            }
        } catch (CORBA::Exception&) {
            ++failures;
        }
    };
    std::thread a(client, true);
    std::thread b(client, false);
    a.join();
    b.join();
    ASSERT_EQ(failures.load(), 0);

    std::vector<std::string> lines;
    {
        const std::string out = server.output().substr(start);
        size_t pos = 0;
        for (size_t nl; (nl = out.find('\n', pos)) != std::string::npos; pos = nl + 1)
            lines.push_back(out.substr(pos, nl - pos));
    }
    // Block shapes: the NURB fitting prints 20 lines from "piecewise" to
    // "End Patch Fitting (NURB)." (its refusal before the last), the Bezier fitting 7 lines from
    // "Bezier patch fitting" to its refusal (nothing is loaded).
    int nurbBlocks = 0, bezierBlocks = 0;
    size_t i = 0;
    while (i < lines.size()) {
        if (lines[i] == "piecewise\t\t= 0" && i + 19 < lines.size() &&
            lines[i + 1] == "iges\t\t\t= 0" && lines[i + 17] == "Begin Patch Fitting (NURB)." &&
            lines[i + 18] == "Data has not been loaded, exit." &&
            lines[i + 19] == "End Patch Fitting (NURB).") {
            for (size_t k = i + 2; k < i + 17; ++k)
                ASSERT_EQ(lines[k].find("Bezier"), std::string::npos) << "line " << k;
            ++nurbBlocks;
            i += 20;
        } else if (lines[i] == "Bezier patch fitting" && i + 6 < lines.size() &&
                   lines[i + 1] == "piecewise = 0" && lines[i + 5] == "resolution = 2" &&
                   lines[i + 6] == "Data has not been loaded, exit") {
            ++bezierBlocks;
            i += 7;
        } else {
            FAIL() << "operations overlapped at output line " << i << ": " << lines[i];
        }
    }
    EXPECT_EQ(nurbBlocks, kCalls);
    EXPECT_EQ(bezierBlocks, kCalls);
}

namespace {

// A request of one million vertices (12 MB of coordinates): six times
// omniORB's default message limit. The count claims one vertex more than
// sent, so the servant's refusal line shows how many values arrived without
// running the upload worker on them.
void sendMillionVertices(Orvex_ptr orvex) {
    FloatSeq points;
    points.length(3000000);
    for (CORBA::ULong i = 0; i < points.length(); ++i) points[i] = static_cast<float>(i % 1000);
    LongSeq faces;
    orvex->uploadPts(3, points, 1000001, faces, 0);
}

const char* const kMillionArrived =
    "Sizes of the point array and face array are 1000000 and 0\n"
    "uploadPts refused: numVertices = 1000001 needs 3000003 values but points holds 3000000\n";

}  // namespace

TEST(ServerLargeMessages, MillionVertexRequestArrivesWhole) {
    OrvexTestServer server;
    const size_t start = server.output().size();
    sendMillionVertices(server.orvex());
    EXPECT_EQ(server.output().substr(start), kMillionArrived);
}

// The raised limit is only a default: -ORBgiopMaxMsgSize on the command line
// lowers it again, and the server survives the refused request.
TEST(ServerLargeMessages, CommandLineLimitOverridesTheDefault) {
    OrvexTestServer server({"-ORBgiopMaxMsgSize", "2097152"});
    const size_t start = server.output().size();
    EXPECT_THROW(sendMillionVertices(server.orvex()), CORBA::SystemException);
    EXPECT_EQ(server.output().substr(start).find("Sizes of the point array"), std::string::npos);
    server.orvex()->execReset();
    EXPECT_TRUE(server.serverRunning());
}

namespace {

// "address:port" of every TCP socket of process `pid` that is listening, read
// from /proc: the socket inodes of its descriptors, looked up in the kernel's
// IPv4 and IPv6 tables. IPv4 addresses in dotted form, IPv6 ones in hex.
std::vector<std::string> listeningAddresses(int pid) {
    std::vector<std::string> inodes;
    const std::string fdDir = "/proc/" + std::to_string(pid) + "/fd";
    for (const auto& entry : std::filesystem::directory_iterator(fdDir)) {
        std::error_code ec;
        const std::string target = std::filesystem::read_symlink(entry.path(), ec).string();
        if (!ec && target.rfind("socket:[", 0) == 0)
            inodes.push_back(target.substr(8, target.size() - 9));
    }
    std::vector<std::string> found;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line);  // column titles
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues, timer, retr, uid, timeout, inode;
            fields >> slot >> local >> remote >> state >> queues >> timer >> retr >> uid >>
                timeout >> inode;
            if (state != "0A" || std::find(inodes.begin(), inodes.end(), inode) == inodes.end())
                continue;
            const std::string hex = local.substr(0, local.find(':'));
            const int port = std::stoi(local.substr(local.find(':') + 1), nullptr, 16);
            std::string address = hex;
            if (hex.size() == 8) {  // IPv4, bytes in memory order
                const unsigned long a = std::stoul(hex, nullptr, 16);
                address = std::to_string(a & 0xff) + "." + std::to_string((a >> 8) & 0xff) + "." +
                          std::to_string((a >> 16) & 0xff) + "." + std::to_string(a >> 24);
            }
            found.push_back(address + ":" + std::to_string(port));
        }
    }
    return found;
}

}  // namespace

// Without -ORBendPoint on the command line the server listens on the loopback
// interface only, whatever an omniORB configuration file or the environment
// say; the option still opens it wider. Every address is printed at start-up.
TEST(ServerStartUp, ListensOnLoopbackUnlessAnEndpointIsGiven) {
    unsetenv("ORBendPoint");
    unsetenv("ORBendPointNoPublish");
    const std::string config = testing::TempDir() + "/orvex-wide-omniORB.cfg";
    std::ofstream(config) << "# as a system file might have it\n"
                             "traceLevel = 1\n"
                             "endPoint = giop:tcp::\n"
                             "         = giop:tcp:0.0.0.0:\n"
                             "endPointPublish = all(addr)\n";
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string environment;     // set for the server alone
        const char* expectedPrefix;  // of every listening address
        const char* ignoredLine;     // printed when a setting is set aside
    } cases[] = {
        {"no endpoint", {}, "", "127.0.0.1:", nullptr},
        {"every interface asked for",
         {"-ORBendPoint", "giop:tcp:0.0.0.0:"},
         "",
         "0.0.0.0:",
         nullptr},
        {"every interface in the configuration file",
         {},
         "OMNIORB_CONFIG=" + config,
         "127.0.0.1:",
         "\"endPoint = giop:tcp::\" in "},
        {"every interface in the environment",
         {},
         "ORBendPoint=giop:tcp:0.0.0.0:",
         "127.0.0.1:",
         "ORBendPoint=giop:tcp:0.0.0.0: in the environment is ignored"},
    };
    const std::string wrapper = testing::TempDir() + "/orvex-server-with-environment.sh";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The setting reaches the server only, through a wrapper: the naming
        // service and this test's own ORB must not listen more widely.
        if (!c.environment.empty()) {
            std::ofstream(wrapper) << "#!/bin/sh\nexport " << c.environment << "\nexec "
                                   << OrvexTestServer::serverExecutable() << " \"$@\"\n";
            std::filesystem::permissions(wrapper, std::filesystem::perms::owner_all);
            setenv("ORVEX_SERVER_EXE", wrapper.c_str(), 1);
        }
        OrvexTestServer server(c.args, OrvexTestServer::Endpoint::ServerDefault);
        unsetenv("ORVEX_SERVER_EXE");
        server.orvex()->execReset();  // reachable through its published reference
        const std::vector<std::string> addresses = listeningAddresses(server.serverPid());
        ASSERT_EQ(addresses.size(), 1u) << testing::PrintToString(addresses) << server.output();
        EXPECT_EQ(addresses[0].rfind(c.expectedPrefix, 0), 0u) << addresses[0];
        EXPECT_NE(server.output().find("Listening on " + addresses[0] + "\n"), std::string::npos)
            << server.output();
        if (c.ignoredLine) {
            EXPECT_NE(server.output().find(c.ignoredLine), std::string::npos) << server.output();
        }
    }
}

namespace {

// Uploads the mesh with its normals and starts, on its own thread, a Lorq
// run at the pass limit with a cone so narrow that every pass turns vertices
// away (none is skipped): seconds on a fine sphere, in either build. The
// thread ends when the call returns or fails.
std::thread startLongLorq(Orvex_ptr orvex, const TestMesh& mesh, int passes = 1000) {
    UploadWithNormals(orvex, mesh);
    return std::thread([o = Orvex::_duplicate(orvex), passes] {
        LorqDeciInfo info{};
        info.iterateTime = passes;
        info.controlAngle = 1;
        info.variationAngle = 20;
        info.triInnerAngle = 20;
        info.reTriWays = 3;
        try {
            o->execLorqMethod(info);
        } catch (CORBA::Exception&) {
            // The server ended under it.
        }
        CORBA::release(o);
    });
}

}  // namespace

TEST(ServerShutDown, SignalDuringALongRequestEndsTheServerWithinSeconds) {
    OrvexTestServer server;
    std::thread client = startLongLorq(server.orvex(), Icosphere(6));
    ASSERT_TRUE(server.waitForOutput("Begin Out Loop 1\n", std::chrono::seconds(60)));
    const auto signalled = std::chrono::steady_clock::now();
    ASSERT_EQ(kill(server.serverPid(), SIGTERM), 0);
    const int status = waitForExit(server, std::chrono::seconds(10));
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - signalled).count();
    client.join();
    EXPECT_EQ(status, 1);  // the request was abandoned
    EXPECT_LT(seconds, 10.0);
    EXPECT_EQ(server.output().find("End out loop."), std::string::npos);  // it was still running
    EXPECT_NE(server.output().find("A request is still running: the server stops without it\n"),
              std::string::npos);
    EXPECT_FALSE(nameIsBound(server));
}

// The same during a diffusion flow: five hundred steps of flow 1 on a fine
// sphere, within the request budget and far longer than the grace.
TEST(ServerShutDown, SignalDuringALongFlowEndsTheServerWithinSeconds) {
    OrvexTestServer server;
    const TestMesh m = WithNoise(Icosphere(5), 0.004f, 3);
    LongSeq tris;
    tris.length(m.faces.size());
    for (size_t i = 0; i < m.faces.size(); ++i) tris[i] = m.faces[i];
    FloatSeq pts;
    pts.length(m.points.size());
    for (size_t i = 0; i < m.points.size(); ++i) pts[i] = m.points[i];
    server.orvex()->loadDiffusionData(m.ntri(), m.nverts(), tris, pts);
    GeometryObj_var perturbed = server.orvex()->initializeDiffusion(0.01f, 0, 0, 0);
    std::thread client([o = Orvex::_duplicate(server.orvex())] {
        try {
            GeometryObj_var g = o->descretizeDiffusion(1, 0, 0.0005f, 500, 1, 0);
        } catch (CORBA::Exception&) {
            // The server ended under it.
        }
        CORBA::release(o);
    });
    ASSERT_TRUE(server.waitForOutput("Start step loop for step = 500\n", std::chrono::seconds(60)));
    const auto signalled = std::chrono::steady_clock::now();
    ASSERT_EQ(kill(server.serverPid(), SIGTERM), 0);
    const int status = waitForExit(server, std::chrono::seconds(10));
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - signalled).count();
    client.join();
    EXPECT_EQ(status, 1);  // the request was abandoned
    EXPECT_LT(seconds, 10.0);
    EXPECT_NE(server.output().find("A request is still running: the server stops without it\n"),
              std::string::npos);
    EXPECT_FALSE(nameIsBound(server));
}

// Stdout is fully buffered: a long operation's lines reach the log in a few
// blocks, at least one a second, not one write per line; and all of them are
// there as soon as the operation has returned.
TEST(ServerOutput, LongOperationIsWrittenInBlocksAtLeastEverySecond) {
    OrvexTestServer server;
    {
        // A short operation: its last line is in the log as soon as it returns.
        const TestMesh sphere = Icosphere(3);
        Orvex_var orvex = Orvex::_duplicate(server.orvex());
        UploadWithNormals(orvex, sphere);
        LorqDeciInfo info{};
        info.iterateTime = 5;
        info.controlAngle = 30;
        info.variationAngle = 20;
        info.triInnerAngle = 10;
        info.reTriWays = 3;
        ASSERT_EQ(orvex->execLorqMethod(info), 1);
        EXPECT_NE(server.output().find("Decimated Mesh points ="), std::string::npos);
    }
    // The long request must outlast the sampling and the stop's grace (six
    // seconds from its first pass; on 81,920 triangles a Release server ended
    // within them on two cores, and so did 250 passes on 327,680 on a quiet
    // machine) and print at least once a second (a pass on 327,680 triangles
    // took longer under the sanitizers). The passes stay within the pass limit
    // and the request budget; the server is stopped long before they end. The sampling
    // starts at its own first pass, not at the short request's.
#if defined(__SANITIZE_ADDRESS__)
    const TestMesh longMesh = Icosphere(6);
    const int longPasses = 1000;
#else
    const TestMesh longMesh = Icosphere(7);
    const int longPasses = 900;
#endif
    const std::size_t shortOutput = server.output().size();
    std::thread client = startLongLorq(server.orvex(), longMesh, longPasses);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (server.output().find("Begin Out Loop 0\n", shortOutput) == std::string::npos &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_NE(server.output().find("Begin Out Loop 0\n", shortOutput), std::string::npos);
    // The log's size sampled every 10 ms for three seconds.
    int growths = 0;
    std::size_t size = server.output().size();
    const std::size_t sizeBefore = size;
    auto lastGrowth = std::chrono::steady_clock::now();
    double longestQuiet = 0;
    const auto end = lastGrowth + std::chrono::seconds(3);
    while (std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const std::size_t now = server.output().size();
        const auto t = std::chrono::steady_clock::now();
        if (now != size) {
            ++growths;
            size = now;
            lastGrowth = t;
        }
        longestQuiet =
            std::max(longestQuiet, std::chrono::duration<double>(t - lastGrowth).count());
    }
    const bool stillRunning = CountOf(server.output(), "End out loop.") == 1;
    EXPECT_EQ(server.terminate(), 1);  // does not wait for the request, which fails
    client.join();
    ASSERT_TRUE(stillRunning) << "the request ended within the sampling; make it longer";
    // Each growth is the once-a-second flush or a full 64 KiB buffer (a fast
    // machine fills some), never a write per line.
    const std::size_t fullBuffers = (size - sizeBefore) / 65536;
    EXPECT_LE(growths, 6 + 2 * static_cast<int>(fullBuffers)) << (size - sizeBefore) << " bytes";
    EXPECT_GE(growths, 2);
    EXPECT_LT(longestQuiet, 1.8);
}
