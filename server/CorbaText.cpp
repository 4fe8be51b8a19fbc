/*
 * Builds a one-line description of a CORBA exception, adding the minor code and completion status
 * when it is a system exception.
 */
#include "CorbaText.h"

#include <cstdio>

std::string describeCorbaException(const CORBA::Exception& e) {
    if (const auto* sys = CORBA::SystemException::_downcast(&e)) {
        std::string text = std::string("CORBA::") + sys->_name() + " (minor ";
        if (const char* minor = sys->NP_minorString()) {
            text += minor;
        } else {
            // Without a name the minor code is shown in hex; "0x" and the eight digits of a 32-bit
            // code fit in 16 bytes.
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
