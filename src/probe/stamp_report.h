// SPDX-License-Identifier: ISC
// What the session-sender prints, as lines or as one JSON document, with
// the echo probe's pieces.
#pragma once

#include "probe_report.h"
#include "stamp_sender.h"

void printStampHeader(ProbeReport& report, const char* address,
                      const SenderClock& clock);

void printStampReply(ProbeReport& report, const StampVerdict& verdict,
                     size_t length, const ReplySource& source);

void printStampSummary(ProbeReport& report, const StampTally& tally,
                       bool interrupted);
