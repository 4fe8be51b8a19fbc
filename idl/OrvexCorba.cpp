/*
 * Builds the raw pointer table that CORBA::ORB_init reads from a list of owned strings, and turns
 * a caught exception into text by first trying to narrow it to a system exception, then falling
 * back on its repository id.
 */
#include "idl/OrvexCorba.h"

#include <cstddef>
#include <cstdio>
#include <memory>

namespace orvex {

std::vector<OrbOption> defaultOrbOptions() { return {{"giopMaxMsgSize", "1073741824"}}; }

CORBA::ORB_ptr initOrvexOrb(int& argc, char** argv, const std::vector<OrbOption>& options) {
    // ORB_init reads a table of name/value pairs ended by a pair of nulls.
    std::unique_ptr<const char*[][2]> table(new const char*[options.size() + 1][2]);
    std::size_t row = 0;
    for (const OrbOption& option : options) {
        // The rows borrow the characters of the caller's strings, so the strings must stay
        // unchanged until ORB_init has returned.
        table[row][0] = option.first.c_str();
        table[row][1] = option.second.c_str();
        ++row;
    }
    table[row][0] = table[row][1] = nullptr;
    return CORBA::ORB_init(argc, argv, "", table.get());
}

std::string describeCorbaException(const CORBA::Exception& e) {
    if (const auto* sys = CORBA::SystemException::_downcast(&e)) {
        std::string text = std::string("CORBA::") + sys->_name() + " (minor ";
        if (const char* minor = sys->NP_minorString()) {
            text += minor;
        } else {
            // A minor code has 32 bits, so "0x", eight digits and the closing null take at most 11
            // bytes.
            char hex[16];
            std::snprintf(hex, sizeof hex, "0x%lx", static_cast<unsigned long>(sys->minor()));
            text += hex;
        }
        switch (sys->completed()) {
            case CORBA::COMPLETED_YES: text += ", completed YES)"; break;
            case CORBA::COMPLETED_NO: text += ", completed NO)"; break;
            default: text += ", completed MAYBE)"; break;
        }
        return text;
    }
    return e._rep_id();
}

}  // namespace orvex
