// The responder's lines on standard output, written without printf.
#include "message_text.h"

#include <stdio.h>

void printMessage(const char* first, const char* second, const char* third,
                  const char* fourth) {
  fputs(first, stdout);
  fputs(second, stdout);
  fputs(third, stdout);
  fputs(fourth, stdout);
}
