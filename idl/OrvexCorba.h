#pragma once
// What every program of the system does the same way with the ORB: the
// default ORB options, and the printable text of a CORBA exception (omniORB's
// exceptions have no stream operator).

#include <string>
#include <utility>
#include <vector>

#include <omniORB4/CORBA.h>

namespace orvex {

// Name and value of one ORB option, as in the options table of CORBA::ORB_init
// (the name without the "-ORB" prefix).
using OrbOption = std::pair<std::string, std::string>;

// The defaults every program starts its ORB with: {"giopMaxMsgSize",
// "1073741824"} (1 GiB), since omniORB's 2 MiB limit is far below what a large
// mesh needs and both sides of a call must raise it. A program adds its own
// options to the list before calling initOrvexOrb.
std::vector<OrbOption> defaultOrbOptions();

// CORBA::ORB_init(argc, argv, "", options): strips the -ORB arguments from
// argv, and an -ORB<name> argument on the command line overrides the option of
// the same name. Throws what ORB_init throws (a CORBA::Exception).
CORBA::ORB_ptr initOrvexOrb(int& argc, char** argv,
                            const std::vector<OrbOption>& options = defaultOrbOptions());

// "CORBA::TRANSIENT (minor TRANSIENT_ConnectFailed, completed NO)" for a
// system exception (a minor code without a name as "0x" and lower-case hex
// digits); the repository id for any other exception.
std::string describeCorbaException(const CORBA::Exception& e);

}  // namespace orvex
