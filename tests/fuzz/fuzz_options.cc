// Option reading over argument vectors built from the input: NUL-separated
// arguments. The outcome must be one of the known ones with its line, and
// every "--port" value must read as strtoll would, clamped to 32 bits.
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "options.h"

namespace {

std::int32_t referenceDecimal(const char* text) {
  errno = 0;
  const long long value = std::strtoll(text, nullptr, 10);
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<std::int32_t>(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  std::vector<std::string> arguments(1, "zandrel");
  std::string current;
  for (std::size_t i = 0; i < size && arguments.size() < 64; ++i) {
    if (data[i] == 0) {
      arguments.push_back(current);
      current.clear();
    } else {
      current += static_cast<char>(data[i]);
    }
  }
  arguments.push_back(current);
  std::vector<const char*> argv;
  for (const std::string& argument : arguments)
    argv.push_back(argument.c_str());

  ResponderConfig config;
  const OptionOutcome outcome =
      readOptions(static_cast<int>(argv.size()), argv.data(), config);
  const char* message = optionMessage(outcome);
  if ((outcome == OptionOutcome::run) != (message == nullptr)) std::abort();
  if (message != nullptr && message[std::strlen(message) - 1] != '\n')
    std::abort();
  if (config.plusCount < 0) std::abort();
  for (const std::string& argument : arguments)
    if (readDecimal(argument.c_str()) != referenceDecimal(argument.c_str()))
      std::abort();
  return 0;
}
