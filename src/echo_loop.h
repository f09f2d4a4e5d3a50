// The echo loop: receive, count, test the sender, hold, stamp, answer, report.
#pragma once

#include <cstdint>

#include "options.h"

constexpr int kDatagramSize = 1024;

// Whether a sender is answered. Only the addresses are compared, as they
// stand in network byte order; a filter of 0 lets every address through.
// Senders on the ports of the classic small services are never answered:
// a forged datagram from one of them would start an endless exchange.
bool isSenderAnswered(std::uint32_t sourceFilter, std::uint32_t senderAddress,
                      std::uint16_t senderPort);

// Runs until the report file cannot be opened.
void runEchoLoop(int echoSocket, const ResponderConfig& config,
                 const char* invocationName);
