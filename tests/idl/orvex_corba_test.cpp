// The ORB helpers every program shares: the option table reaches the ORB
// (a command-line option still wins), and the printed text of exceptions.

#include <gtest/gtest.h>

#include <string>

#include <omniORB4/Naming.hh>

#include "idl/OrvexCorba.h"

using namespace orvex;

namespace {

TEST(OrvexCorba, ExceptionText) {
    struct Case {
        const char* what;
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        {"named minor",
         describeCorbaException(
             CORBA::TRANSIENT(omni::TRANSIENT_ConnectFailed, CORBA::COMPLETED_NO)),
         "CORBA::TRANSIENT (minor TRANSIENT_ConnectFailed, completed NO)"},
        {"unnamed minor", describeCorbaException(CORBA::BAD_PARAM(0x1a2b, CORBA::COMPLETED_YES)),
         "CORBA::BAD_PARAM (minor 0x1a2b, completed YES)"},
        {"maybe completed", describeCorbaException(CORBA::MARSHAL(0, CORBA::COMPLETED_MAYBE)),
         "CORBA::MARSHAL (minor 0x0, completed MAYBE)"},
        {"user exception", describeCorbaException(CosNaming::NamingContext::NotFound()),
         "IDL:omg.org/CosNaming/NamingContext/NotFound:1.0"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.text, c.expected) << c.what;
}

TEST(OrvexCorba, DefaultOptionsReachTheOrbAndTheCommandLineWins) {
    const std::vector<OrbOption> defaults = defaultOrbOptions();
    ASSERT_EQ(defaults.size(), 1u);
    EXPECT_EQ(defaults[0], OrbOption("giopMaxMsgSize", "1073741824"));

    // The command line names a smaller limit than the table: it must win, and
    // the -ORB arguments must be stripped from argv.
    char program[] = "orvex-corba-test";
    char option[] = "-ORBgiopMaxMsgSize";
    char value[] = "4194304";
    char* argv[] = {program, option, value, nullptr};
    int argc = 3;
    std::vector<OrbOption> options = defaults;
    options.emplace_back("endPoint", "giop:tcp:127.0.0.1:");
    CORBA::ORB_var orb = initOrvexOrb(argc, argv, options);
    EXPECT_EQ(argc, 1);
    EXPECT_EQ(omniORB::giopMaxMsgSize(), 4194304u);
    orb->destroy();

    // Without the command-line option the table's limit holds.
    argc = 1;
    orb = initOrvexOrb(argc, argv, options);
    EXPECT_EQ(omniORB::giopMaxMsgSize(), 1073741824u);
    orb->destroy();
}

}  // namespace
