// SPDX-License-Identifier: ISC
// The responder's one UDP socket.
#pragma once

#include "options.h"

// Opens a datagram socket of the local address's family (an IPv6 one
// answers IPv4 too), bound to the configured interface, address and port,
// with the kernel asked for each datagram's details. Prints the failure
// line and returns -1 when a step fails. With waitForAddress, an interface
// or local address that is not there yet is waited for, and bound when it
// comes; a failure of any other kind ends the start as without it.
int openEchoSocket(const ResponderConfig& config, const char* invocationName);
