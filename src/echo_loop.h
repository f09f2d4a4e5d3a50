// SPDX-License-Identifier: ISC
// The echo loop: receive, count, test the sender, hold, stamp, answer, report.
#pragma once

#include <stdint.h>

#include "ip_address.h"
#include "options.h"
// The loop keeps the report; main prepares the process for its writes.
#include "stats/report_file.h"

constexpr int kDatagramSize = 1024;

// Whether a sender is answered. Only the addresses are compared (an IPv4
// filter matches its v4-mapped form); a filter of 0.0.0.0 or :: lets every
// address through. Senders on the ports of the classic small services are
// never answered: a forged datagram from one of them would start an endless
// exchange.
bool isSenderAnswered(const IpAddress& sourceFilter,
                      const IpAddress& senderAddress, uint16_t senderPort);

// Runs until the report file cannot be opened.
void runEchoLoop(int echoSocket, const ResponderConfig& config,
                 const char* invocationName);
