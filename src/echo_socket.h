// The responder's one UDP socket.
#pragma once

#include "options.h"

// Opens an IPv4 datagram socket bound to the configured address and port.
// Prints the failure line and returns -1 when either step fails.
int openEchoSocket(const ResponderConfig& config, const char* invocationName);
