/*
 * Keeps a server's listening endpoint a matter of its command line, then reports where the process
 * really listens. While an EndpointSettingsAside lives, endpoint variables are gone from the
 * environment and OMNIORB_CONFIG may point at a filtered in-memory copy of the configuration, so
 * ORB_init has to run within that lifetime. Once the ORB is up, listeningAddresses matches the
 * process's own sockets against the kernel's TCP tables, and isLoopbackAddress judges the text it
 * produces. The two halves share no state.
 */
#include "server/ListeningEndpoints.h"

#include <arpa/inet.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace orvex {

namespace {

// Stripping \r as well lets files with CRLF line ends parse alike; a blank line gives an empty
// string.
std::string trimmed(const std::string& s) {
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string::npos) return "";
    return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
}

// A prefix match, so "endPointPublish" counts as well as "endPoint"; the prefix must stay in lower
// case because only the key is lowered.
bool startsWithEndpoint(const std::string& key) {
    static const std::string prefix = "endpoint";
    if (key.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(key[i])) != prefix[i]) return false;
    return true;
}

std::string readAll(const std::string& path, bool& found) {
    std::ifstream in(path, std::ios::binary);
    found = static_cast<bool>(in);
    std::ostringstream s;
    if (found) s << in.rdbuf();
    return s.str();
}

// A /proc/net/tcp address ("0100007F:1F90", or 32 hex digits for IPv6: four
// 32-bit words as they lie in memory) as text.
std::string procAddress(const std::string& field) {
    const auto colon = field.find(':');
    if (colon == std::string::npos) return field;
    const std::string hex = field.substr(0, colon);
    const int port = static_cast<int>(std::strtol(field.c_str() + colon + 1, nullptr, 16));
    unsigned char bytes[16];
    // Eight hex digits make one word (IPv4), 32 make four (IPv6). Any other length is returned
    // unparsed, which also keeps the copies below within the 16 bytes.
    const std::size_t words = hex.size() / 8;
    if ((words != 1 && words != 4) || hex.size() % 8 != 0) return field;
    for (std::size_t w = 0; w < words; ++w) {
        const uint32_t v =
            static_cast<uint32_t>(std::strtoul(hex.substr(8 * w, 8).c_str(), nullptr, 16));
        std::memcpy(bytes + 4 * w, &v, 4);  // the word in host order, as the kernel wrote it
    }
    char text[INET6_ADDRSTRLEN] = {};
    if (!inet_ntop(words == 1 ? AF_INET : AF_INET6, bytes, text, sizeof text)) return field;
    return words == 1 ? std::string(text) + ":" + std::to_string(port)
                      : "[" + std::string(text) + "]:" + std::to_string(port);
}

}  // namespace

// Call it before ORB_init, which removes the -ORB arguments it recognises from argv.
bool endpointOnCommandLine(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "-ORBendPoint") == 0 ||
            std::strcmp(argv[i], "-ORBendPointNoPublish") == 0)
            return true;
    return false;
}

std::string withoutEndpoints(const std::string& config, std::vector<std::string>* dropped) {
    std::istringstream lines(config);
    std::string line, kept;
    // Remembers whether the latest named parameter was dropped. Blank and comment lines leave it
    // alone, so in "endPoint = a", "# note", "= b" the last line is still dropped while the
    // comment is kept.
    bool dropping = false;
    while (std::getline(lines, line)) {
        const std::string t = trimmed(line);
        bool drop = false;
        if (!t.empty() && t[0] != '#') {
            const auto eq = t.find('=');
            const std::string key = trimmed(t.substr(0, eq));
            if (key.empty() && eq != std::string::npos)
                drop = dropping;  // "= value" continues the parameter above
            else
                drop = dropping = startsWithEndpoint(key);
        }
        if (drop) {
            if (dropped) dropped->push_back(t);
            continue;
        }
        kept += line;
        kept += '\n';
    }
    return kept;
}

EndpointSettingsAside::EndpointSettingsAside() {
    for (const char* name : {"ORBendPoint", "ORBendPointNoPublish"}) {
        if (const char* value = std::getenv(name)) {
            std::printf(
                "%s=%s in the environment is ignored: only -ORBendPoint on the command "
                "line opens the server beyond 127.0.0.1\n",
                name, value);
            // Comes after the printing, since `value` points into the environment entry removed
            // here.
            unsetenv(name);
        }
    }
    const char* variable = std::getenv("OMNIORB_CONFIG");
    hadConfigVariable_ = variable != nullptr;
    // Copied because the pointer from getenv may not outlive the setenv below.
    if (variable) configVariable_ = variable;
    const std::string path = variable ? variable : "/etc/omniORB.cfg";
    bool found = false;
    const std::string config = readAll(path, found);
    if (!found) return;
    std::vector<std::string> dropped;
    const std::string kept = withoutEndpoints(config, &dropped);
    if (dropped.empty()) return;
    for (const std::string& line : dropped)
        std::printf(
            "\"%s\" in %s is ignored: only -ORBendPoint on the command line opens the "
            "server beyond 127.0.0.1\n",
            line.c_str(), path.c_str());
    copyFd_ = memfd_create("omniORB.cfg", MFD_CLOEXEC);
    if (copyFd_ < 0 ||
        write(copyFd_, kept.data(), kept.size()) != static_cast<ssize_t>(kept.size())) {
        // Without the copy the ORB would read the endpoint; the check of the
        // addresses listened on after start-up still refuses it.
        std::printf("The configuration without its endpoints could not be prepared (%s)\n",
                    std::strerror(errno));
        if (copyFd_ >= 0) close(copyFd_);
        // Back to -1, which tells the destructor that OMNIORB_CONFIG was left unchanged.
        copyFd_ = -1;
        return;
    }
    // Opening this path gives a new file description starting at offset 0, so the reader sees the
    // whole text although the write left copyFd_ at its end. The descriptor must stay open until
    // then.
    setenv("OMNIORB_CONFIG", ("/proc/self/fd/" + std::to_string(copyFd_)).c_str(), 1);
}

EndpointSettingsAside::~EndpointSettingsAside() {
    if (copyFd_ < 0) return;
    if (hadConfigVariable_)
        setenv("OMNIORB_CONFIG", configVariable_.c_str(), 1);
    else
        unsetenv("OMNIORB_CONFIG");
    // Closed last, so that OMNIORB_CONFIG does not name a closed descriptor.
    close(copyFd_);
}

// The TCP tables list sockets of the whole network namespace, so the inodes behind this process's
// descriptors are gathered first and used as a filter.
std::vector<std::string> listeningAddresses() {
    std::vector<std::string> inodes;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        std::error_code linkError;
        const std::string target = std::filesystem::read_symlink(entry.path(), linkError).string();
        // "socket:[12345]" has 14 characters: skipping 8 and taking 14 - 9 = 5 leaves "12345".
        if (!linkError && target.rfind("socket:[", 0) == 0)
            inodes.push_back(target.substr(8, target.size() - 9));
    }
    std::vector<std::string> found;
    for (const char* table : {"/proc/self/net/tcp", "/proc/self/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line);  // column titles
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues, timer, retr, uid, timeout, inode;
            fields >> slot >> local >> remote >> state >> queues >> timer >> retr >> uid >>
                timeout >> inode;
            // State 0A is TCP_LISTEN; connected sockets are passed over.
            if (state == "0A" && std::find(inodes.begin(), inodes.end(), inode) != inodes.end())
                found.push_back(procAddress(local));
        }
    }
    return found;
}

bool isLoopbackAddress(const std::string& address) {
    return address.rfind("127.", 0) == 0 || address.rfind("[::1]:", 0) == 0 ||
           address.rfind("[::ffff:127.", 0) == 0;
}

}  // namespace orvex
