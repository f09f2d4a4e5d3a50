// One datagram at a time, each held for one second from when it was taken in.
#include "echo_loop.h"

#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "echo_plus.h"
#include "stats/echo_stats.h"
#include "stats/report_file.h"

namespace {

// Static storage, so obtaining it cannot fail and the loop allocates nothing.
std::uint8_t DatagramBuffer[kDatagramSize];

// echo, daytime, chargen and time: each answers whatever reaches it.
const std::uint16_t kServicePorts[] = {7, 13, 19, 37};

// Sleeps until one second after takenIn on the monotonic clock, so the work
// done for the datagram since it arrived does not lengthen the hold.
void holdUntilOneSecondAfter(const timespec& takenIn) {
  timespec deadline = takenIn;
  deadline.tv_sec += 1;
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) ==
         EINTR) {
  }
}

}  // namespace

bool isSenderAnswered(std::uint32_t sourceFilter, std::uint32_t senderAddress,
                      std::uint16_t senderPort) {
  for (std::uint16_t port : kServicePorts)
    if (senderPort == port) return false;
  return sourceFilter == 0 || senderAddress == sourceFilter;
}

void runEchoLoop(int echoSocket, const ResponderConfig& config,
                 const char* invocationName) {
  EchoStats stats;
  ReportFile report;
  const bool plusMode = isPlusMode(config);
  // The hold is the reply time a test generator reads: let the kernel wake
  // us as close to its end as it can, not up to 50 us late to batch wakeups.
  // One wakeup per datagram costs nothing worth saving.
  prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  for (;;) {
    std::memset(DatagramBuffer, 0, sizeof DatagramBuffer);
    sockaddr_in sender = {};
    socklen_t senderLength = sizeof sender;
    const ssize_t received =
        recvfrom(echoSocket, DatagramBuffer, sizeof DatagramBuffer, 0,
                 reinterpret_cast<sockaddr*>(&sender), &senderLength);
    if (received < 0) {
      std::printf("%s: cannot receive data \n", invocationName);
      continue;
    }
    timespec takenIn;
    clock_gettime(CLOCK_MONOTONIC, &takenIn);
    const auto length = static_cast<std::int32_t>(received);
    recordArrival(stats, length);
    const bool answer = isSenderAnswered(
        config.sourceFilter, sender.sin_addr.s_addr, ntohs(sender.sin_port));
    if (plusMode) stampReceiveTime(DatagramBuffer);
    holdUntilOneSecondAfter(takenIn);
    if (plusMode) stampReplyFields(DatagramBuffer);
    if (answer) {
      recordReply(
          stats,
          sendto(echoSocket, DatagramBuffer, static_cast<std::size_t>(length),
                 0, reinterpret_cast<const sockaddr*>(&sender), senderLength));
    }
    if (!writeReport(report, stats)) return;
  }
}
