// SPDX-License-Identifier: ISC
// Waiting for the system's interfaces or addresses to change.
#pragma once

// A socket that hears of every interface and address the kernel adds or
// changes, or -1 where it cannot be had.
int openLinkWatch();

// Sleeps until the watch hears something, and reads it, or until a bounded
// interval has passed (the whole wait without a watch).
void awaitLinkChange(int watch);
