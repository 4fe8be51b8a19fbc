#pragma once
// Text of a CORBA exception for the server's error stream (omniORB's
// exceptions have no stream operator).

#include <string>

#include <omniORB4/CORBA.h>

// "CORBA::TRANSIENT (minor TRANSIENT_ConnectFailed, completed NO)" for a
// system exception; the repository id for any other exception.
std::string describeCorbaException(const CORBA::Exception& e);
