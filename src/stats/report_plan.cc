// SPDX-License-Identifier: ISC
// How a regular report file is rewritten in place.
#include "report_plan.h"

RewritePlan planRewrite(size_t fileSize, size_t newSize) {
  RewritePlan plan;
  if (fileSize > 0 && fileSize < newSize) {
    // Growing: the new tail goes after the old text first, then the whole
    // text over the old. When the file holds the old report, that tail lies
    // within the new last line (the first two lines have one width), so a
    // read in between finds the old report and part of the new last line.
    // The whole text then no longer changes the length: a read racing a
    // write that extends a file may find the new bytes but the old length,
    // which here would be the new report with its last line cut.
    plan.writes[plan.writeCount++] = {fileSize, newSize - fileSize};
  }
  plan.writes[plan.writeCount++] = {0, newSize};
  plan.cut = fileSize > newSize;
  plan.holdSignals = plan.writeCount > 1 || plan.cut;
  return plan;
}
