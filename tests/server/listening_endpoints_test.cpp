// The endpoint settings an omniORB configuration file holds, set aside by
// name; the addresses a process listens on, read back.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "server/ListeningEndpoints.h"

using namespace orvex;

// The name before the first equals sign decides, whatever its case. A line that starts with the
// equals sign continues the setting named before it, even across a comment or an empty line:
// "=giop:unix:" still belongs to ENDPOINT and goes, while " = B=corbaloc::y" belongs to InitRef
// and stays. Dropped lines are reported without surrounding blanks or the carriage return, and
// kept text ends in a newline even where the input had none.
TEST(ListeningEndpoints, ConfigurationLosesOnlyItsEndpointSettings) {
    struct Case {
        const char* name;
        std::string config;
        std::string kept;
        std::vector<std::string> dropped;
    } cases[] = {
        {"none",
         "traceLevel = 10\nInitRef = NameService=corbaname::h\n",
         "traceLevel = 10\nInitRef = NameService=corbaname::h\n",
         {}},
        {"one, between others",
         "traceLevel = 10\n  endPoint = giop:tcp::\ngiopMaxMsgSize = 5\n",
         "traceLevel = 10\ngiopMaxMsgSize = 5\n",
         {"endPoint = giop:tcp::"}},
        {"continued values and other spellings",
         "ENDPOINT=giop:tcp::1\n= giop:tcp::2\n# = comment\n\n  =giop:unix:\n"
         "endPointNoPublish = giop:tcp:0.0.0.0:\nInitRef = A=corbaloc::x\n = B=corbaloc::y\n",
         "# = comment\n\nInitRef = A=corbaloc::x\n = B=corbaloc::y\n",
         {"ENDPOINT=giop:tcp::1", "= giop:tcp::2",
          "=giop:unix:", "endPointNoPublish = giop:tcp:0.0.0.0:"}},
        {"a value that only mentions it",
         "InitRef = endPoint=corbaloc::x\n",
         "InitRef = endPoint=corbaloc::x\n",
         {}},
        {"no final newline, carriage returns",
         "endPoint = giop:tcp::\r\ntraceLevel = 1",
         "traceLevel = 1\n",
         {"endPoint = giop:tcp::"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> dropped;
        EXPECT_EQ(withoutEndpoints(c.config, &dropped), c.kept);
        EXPECT_EQ(dropped, c.dropped);
    }
}

TEST(ListeningEndpoints, LoopbackAddresses) {
    for (const char* a : {"127.0.0.1:5000", "127.1.2.3:1", "[::1]:5000", "[::ffff:127.0.0.1]:9"})
        EXPECT_TRUE(isLoopbackAddress(a)) << a;
    // The wildcard addresses accept connections on every interface, so they are not loopback; an
    // empty string is not either.
    for (const char* a :
         {"0.0.0.0:5000", "[::]:5000", "10.0.0.1:5000", "[::ffff:10.0.0.1]:9", "128.0.0.1:1", ""})
        EXPECT_FALSE(isLoopbackAddress(a)) << a;
}

// A socket this process listens on is found with its address and port; one
// that only exists is not.
TEST(ListeningEndpoints, OwnListeningSocketIsFound) {
    const int listening = socket(AF_INET, SOCK_STREAM, 0);
    const int idle = socket(AF_INET6, SOCK_STREAM, 0);
    ASSERT_GE(listening, 0);
    ASSERT_GE(idle, 0);
    // The zeroed port lets the system pick a free one, which getsockname reads back below.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listening, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(listening, 1), 0);
    socklen_t len = sizeof a;
    ASSERT_EQ(getsockname(listening, reinterpret_cast<sockaddr*>(&a), &len), 0);
    const std::string expected = "127.0.0.1:" + std::to_string(ntohs(a.sin_port));
    // Exact equality: the test process must have no other listening socket at this point.
    EXPECT_EQ(listeningAddresses(), std::vector<std::string>{expected});

    sockaddr_in6 b{};
    b.sin6_family = AF_INET6;
    b.sin6_addr = in6addr_loopback;
    // A host without IPv6 loopback fails here, and the two-socket part is skipped.
    if (bind(idle, reinterpret_cast<sockaddr*>(&b), sizeof b) == 0 && listen(idle, 1) == 0) {
        // getsockname takes the buffer size in and writes the address size out, so the length left
        // from the IPv4 call would cut this larger address short.
        len = sizeof b;
        ASSERT_EQ(getsockname(idle, reinterpret_cast<sockaddr*>(&b), &len), 0);
        const std::vector<std::string> both = listeningAddresses();
        EXPECT_EQ(both.size(), 2u);
        EXPECT_NE(
            std::find(both.begin(), both.end(), "[::1]:" + std::to_string(ntohs(b.sin6_port))),
            both.end())
            << testing::PrintToString(both);
    }
    close(listening);
    close(idle);
}
