// SPDX-License-Identifier: ISC
/* The benchmark's yardstick: a bare UDP echo on the given port, answering
 * each datagram at once, so that the responder's lateness can be set beside
 * what the machine adds to any reply. Runs until it is ended. */
#include "udp_echo.h"

int main(int argc, char** argv) {
  return runEcho(argc, argv, "bare echo", 0);
}
