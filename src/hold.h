// The one-second hold: until when a datagram is held, and the wait itself.
#pragma once

#include <ctime>

// Waits until the monotonic clock reaches deadline. A way of sleeping that
// the system refuses (a kernel without the 32-bit time calls answers the
// C library's with ENOSYS) hands the rest of the wait to the next one, and
// is not tried again; when none works the wait reads the clock until the
// deadline. It never ends early while the clock can be read.
void holdUntil(const timespec& deadline);
