// SPDX-License-Identifier: ISC
// The plan of one report rewrite, decided from two sizes alone so that it can
// be tested without a file.
#pragma once

#include <stddef.h>

// Writes text[from, from + length) at the same offset of the file.
struct ReportWrite {
  size_t from = 0;
  size_t length = 0;
};

struct RewritePlan {
  ReportWrite writes[2];
  int writeCount = 0;
  // Cut the file to the new text's length after the writes.
  bool cut = false;
  // More than one call changes the file: a signal that ends the process
  // between them would leave it neither the old report nor the new one.
  bool holdSignals = false;
};

RewritePlan planRewrite(size_t fileSize, size_t newSize);
