// SPDX-License-Identifier: ISC
// The process-wide settings, each one system call.
#include "process_settings.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>

void settleReportMode() {
  umask(S_IWGRP | S_IWOTH);
}

void blockBrokenPipe() {
  sigset_t brokenPipe;
  sigemptyset(&brokenPipe);
  sigaddset(&brokenPipe, SIGPIPE);
  sigprocmask(SIG_BLOCK, &brokenPipe, nullptr);
}

void tightenTimerSlack() {
  prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
}
