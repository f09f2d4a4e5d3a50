// SPDX-License-Identifier: ISC
// The responder's lines on standard output, written without printf: in a
// static build its formatter would be a fifth of the binary.
#pragma once

// Writes the texts in order through stdout's buffer, as one printf of their
// concatenation would: the same bytes, flushed at the same newline.
void printMessage(const char* first, const char* second, const char* third = "",
                  const char* fourth = "");
