#pragma once
// Where the server listens: the loopback default against an endpoint that an
// omniORB configuration file would add, and the addresses actually listened on.

#include <string>
#include <vector>

namespace orvex {

// Whether argv names a listening endpoint (-ORBendPoint or
// -ORBendPointNoPublish). Only the command line counts as giving one: the
// environment and configuration files may be inherited unnoticed.
bool endpointOnCommandLine(int argc, char** argv);

// The text of an omniORB configuration file without its endpoint settings
// (every parameter whose name starts with "endPoint", case ignored, with its
// continuation lines "= value"); everything else as it was. The dropped lines
// are appended to `dropped` when it is given.
std::string withoutEndpoints(const std::string& config, std::vector<std::string>* dropped);

// Keeps the ORB about to be initialised on this thread from taking a listening
// endpoint from the environment (ORBendPoint, ORBendPointNoPublish: unset) or
// from its configuration file (OMNIORB_CONFIG, else /etc/omniORB.cfg: a copy
// without its endpoint settings is given to the ORB in its place, held in
// memory, no file written). Prints one line per setting it sets aside. The
// destructor restores OMNIORB_CONFIG; call ORB_init while the object lives.
class EndpointSettingsAside {
public:
    EndpointSettingsAside();
    ~EndpointSettingsAside();
    EndpointSettingsAside(const EndpointSettingsAside&) = delete;
    EndpointSettingsAside& operator=(const EndpointSettingsAside&) = delete;

private:
    int copyFd_ = -1;
    bool hadConfigVariable_ = false;
    std::string configVariable_;
};

// The TCP addresses this process listens on, as "127.0.0.1:5000" or
// "[::1]:5000", read from /proc; empty when they cannot be read.
std::vector<std::string> listeningAddresses();

// Whether such an address is on a loopback interface (127.0.0.0/8, ::1, or
// the IPv4-mapped form of 127.0.0.0/8).
bool isLoopbackAddress(const std::string& address);

}  // namespace orvex
