// SPDX-License-Identifier: ISC
/* The benchmark's physical floor: an echo that never sleeps. It polls its
 * socket without blocking and sends each datagram back as it comes, so a
 * round trip through it is the kernel's and the loopback's alone, with no
 * wake-up in it. It takes a core while it runs; IPv4, the given port. */
#include "udp_echo.h"

int main(int argc, char** argv) {
  return runEcho(argc, argv, "spinning echo", MSG_DONTWAIT);
}
