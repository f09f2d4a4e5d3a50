// SPDX-License-Identifier: ISC
// zandrel: a UDP echo responder for gateway tests. It answers each datagram
// one second after it arrived, optionally stamps it in plus mode, and keeps a
// three-line report of the test in /var/zandrel.log.
#include <unistd.h>

#include <stdio.h>

#include "decimal_text.h"
#include "echo_loop.h"
#include "echo_socket.h"
#include "message_text.h"
#include "options.h"
#include "process_settings.h"
#include "stats/report_file.h"
#include "syscall_filter.h"
#include "user_switch.h"

namespace {

// Line-buffered through a static buffer: every line reaches a pipe at once,
// which matters because the process is normally ended from outside, and
// stdio allocates nothing for it.
char outputBuffer[BUFSIZ];

}  // namespace

int main(int argc, char** argv) {
  setvbuf(stdout, outputBuffer, _IOLBF, sizeof outputBuffer);
  // An empty argument vector is possible through execve; name nothing then.
  const char* invocationName = argc > 0 ? argv[0] : "";
  ResponderConfig config;
  if (!parseOptions(argc, argv, config)) return 1;
  sleep(1);
  const int echoSocket = openEchoSocket(config, invocationName);
  if (echoSocket < 0) return 1;
  settleReportMode();
  unsigned uid = geteuid(), gid = getegid();
  const bool switching = config.userName != nullptr;
  if (switching && !resolveUser(config.userName, uid, gid)) {
    printMessage(invocationName, ": cannot switch to user ", config.userName,
                 " \n");
    return 1;
  }
  // Still root when started so: the name becomes the report of the user
  // the passes run as before anyone else can take it.
  ReportFile report;
  if (!claimReport(report, uid, gid)) return 1;
  // The socket is bound: nothing from here on needs root.
  if (switching && !becomeUser(uid, gid)) {
    printMessage(invocationName, ": cannot switch to user ", config.userName,
                 " \n");
    return 1;
  }
  blockBrokenPipe();
  tightenTimerSlack();
  installSyscallFilter();
  char port[12];
  *writeUnsigned(port, static_cast<uint32_t>(config.portNumber), 1) = '\0';
  printMessage(invocationName, ": waiting for data on port UDP ", port, "\n");
  runEchoLoop(echoSocket, config, invocationName);
  return 1;
}
