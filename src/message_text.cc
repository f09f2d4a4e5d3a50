// SPDX-License-Identifier: ISC
// The responder's lines on standard output, written without printf.
#include "message_text.h"

#include <stdio.h>

void printMessage(const char* first, const char* second, const char* third,
                  const char* fourth) {
  const char* const texts[] = {first, second, third, fourth};
  for (const char* text : texts) fputs(text, stdout);
}
