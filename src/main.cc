// SPDX-License-Identifier: ISC
// zandrel: a UDP echo responder for gateway tests. It answers each datagram
// one second after it arrived, optionally stamps it in plus mode, and keeps a
// three-line report of the test in /var/zandrel.log. With --stamp it is a
// STAMP and TWAMP Light session-reflector instead, answering at once.
#include <sys/socket.h>
#include <unistd.h>

#include <stdio.h>

#include "decimal_text.h"
#include "echo_loop.h"
#include "echo_socket.h"
#include "message_text.h"
#include "options.h"
#include "process_settings.h"
#include "reflector_options.h"
#include "stamp_loop.h"
#include "stats/report_file.h"
#include "syscall_filter.h"
#include "user_switch.h"

namespace {

// Line-buffered through a static buffer: every line reaches a pipe at once,
// which matters because the process is normally ended from outside, and
// stdio allocates nothing for it.
char outputBuffer[BUFSIZ];

bool hasIpv6() {
  const int probe = socket(AF_INET6, SOCK_DGRAM, 0);
  if (probe < 0) return false;
  close(probe);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  setvbuf(stdout, outputBuffer, _IOLBF, sizeof outputBuffer);
  // An empty argument vector is possible through execve; name nothing then.
  const char* invocationName = argc > 0 ? argv[0] : "";
  ResponderConfig config;
  StampConfig stamp;
  const bool stampMode = isStampMode(argc, argv);
  if (stampMode && !parseStampOptions(argc, argv, stamp, invocationName))
    return 1;
  if (!parseOptions(argc, argv, config)) return 1;
  // A reflector answers at once, from the start as for every packet, and
  // both families unless told an address or the system has no IPv6.
  if (stampMode) {
    config.portNumber = stamp.portNumber;
    if (!stamp.localGiven && hasIpv6()) config.localAddress.family = AF_INET6;
  } else {
    sleep(1);
  }
  const int echoSocket = openEchoSocket(config, invocationName);
  if (echoSocket < 0) return 1;
  if (stampMode)
    prepareReflectorSocket(echoSocket, config.localAddress.family,
                           invocationName);
  else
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
  // The reflector writes no report, and leaves the echo mode's alone.
  ReportFile report;
  if (!stampMode && !claimReport(report, uid, gid)) return 1;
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
  if (stampMode)
    runStampLoop(echoSocket, stamp);
  else
    runEchoLoop(echoSocket, config, invocationName);
  return 1;
}
