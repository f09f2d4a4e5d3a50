// SPDX-License-Identifier: ISC
// What the responder sets for its process as a whole at start-up: the mode
// of the files it creates, SIGPIPE, the timer slack.
#pragma once

// Every report this process creates gets mode 0644, whatever umask it was
// started with: others may read the counts, never rewrite them. Before the
// report is first created, as root.
void settleReportMode();

// Blocks SIGPIPE for the process, so that a FIFO's reader that goes away
// mid-write costs that pass's report, not the process: the write then fails
// with EPIPE.
void blockBrokenPipe();

// Asks the kernel to wake the hold as close to its end as it can, not up to
// 50 us late to batch wake-ups: the hold is the reply time a test generator
// reads, and one wake-up per datagram costs nothing worth saving. Refused
// (before Linux 2.6.28), the default slack stays: the hold's early wake-up
// absorbs it. Before the system-call filter, which refuses prctl.
void tightenTimerSlack();
