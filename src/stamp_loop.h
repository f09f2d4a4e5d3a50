// SPDX-License-Identifier: ISC
// The session-reflector's loop: every accepted test packet answered at
// once, stamped with its kernel arrival time and a send time read last.
#pragma once

#include "reflector_options.h"

// Runs until a stop signal; prints the counters then, and on SIGUSR1.
void runStampLoop(int reflectorSocket, const StampConfig& config);

// Asks the socket for each datagram's TTL and sends with TTL 255, as a
// reflector's replies go out; at start-up.
// Also installs the handlers that print the counters, lines beginning
// with invocationName.
void prepareReflectorSocket(int reflectorSocket, sa_family_t family,
                            const char* invocationName);
