// SPDX-License-Identifier: ISC
// Strict reading of the probe's options: every number whole and in range.
#include "probe_options.h"

#include <string.h>

#include "../decimal_text.h"

const char kProbeUsage[] =
    "usage: zandrel-probe [-4 | -6] [--port PORT] [--count N] [--size BYTES]\n"
    "                     [--interval MS] [--timeout MS] [--plus | --plus-us]\n"
    "                     [--no-hold] [--stamp [--ptp]] [--bind ADDRESS]\n"
    "                     [--quiet] [--json] HOST\n"
    "       zandrel-probe -h | --help\n";

const char kProbeHelp[] =
    "\n"
    "Sends numbered UDP datagrams to an echo responder on HOST and reports\n"
    "what came back. Exit status: 0 when every datagram came back intact,\n"
    "1 when one did not, 2 for a bad command line or an unreachable target.\n"
    "\n"
    "  -4, -6          resolve HOST to an IPv4 or an IPv6 address only\n"
    "  --port PORT     the responder's port, 1 to 65535 (7; 862 with --stamp)\n"
    "  --count N       datagrams to send, 1 to 10000 (5)\n"
    "  --size BYTES    datagram size, 4 to 65507, at least 20 in plus mode\n"
    "                  and 44 with --stamp (64; 44 with --stamp)\n"
    "  --interval MS   milliseconds between sends, 0 to 3600000 (1500)\n"
    "  --timeout MS    how long a reply may take once its hold can begin,\n"
    "                  1 to 3600000 (3000)\n"
    "  --plus          judge the responder's Echo Plus stamps in seconds\n"
    "  --plus-us       the same in TR-143's microseconds\n"
    "  --no-hold       the target answers at once, without the one-second\n"
    "                  hold: an instant reply is not early\n"
    "  --stamp         a STAMP / TWAMP Light session-sender\n"
    "  --ptp           with --stamp, send PTP timestamps instead of NTP's\n"
    "  --bind ADDRESS  send from this local address, of the target's family\n"
    "  --quiet, -q     print the summary alone\n"
    "  --json          print one JSON document\n"
    "  -h, --help      print this help\n";

namespace {

// Hands high to the decimal reader as its limit, then refuses on its tooLarge result; low is
// compared here because the reader gets no lower limit. value is written only on success, so a
// refused text leaves the caller's number as it was.
bool readNumber(const char* text, uint32_t low, uint32_t high,
                uint32_t& value) {
  const DecimalReading reading =
      readDecimalText(text, nullptr, {false, false, high});
  // The end test is what makes the number whole: "5x" has digits, but end stops at the x, so it is
  // refused instead of being read as 5. The digit test catches an empty text.
  if (!reading.hasDigits || *reading.end != '\0' || reading.tooLarge ||
      reading.magnitude < low)
    return false;
  value = reading.magnitude;
  return true;
}

// One row ties an option's spelling to its inclusive range, the member it fills and the rule shown
// on refusal. The member pointer fits uint32_t members only, so --port, which ends in 16 bits, has
// a branch of its own.
struct NumberOption {
  const char* name;
  uint32_t low, high;
  uint32_t ProbeConfig::*field;
  const char* rule;
};

constexpr uint32_t kMaxMilliseconds = 3600000;

// The rule texts spell the limits out, so a changed constant needs its text changed here and in
// kProbeHelp. --size admits 4 at this point because --plus or --stamp may still follow;
// checkTogether applies their higher minimums.
const NumberOption kNumberOptions[] = {
    {"--count", 1, kMaxProbeCount, &ProbeConfig::count,
     "must be a whole number from 1 to 10000"},
    {"--size", kMinPlainSize, kMaxProbeSize, &ProbeConfig::size,
     "must be a whole number of bytes from 4 to 65507"},
    {"--interval", 0, kMaxMilliseconds, &ProbeConfig::intervalMs,
     "must be whole milliseconds from 0 to 3600000"},
    {"--timeout", 1, kMaxMilliseconds, &ProbeConfig::timeoutMs,
     "must be whole milliseconds from 1 to 3600000"},
};

// Shown as the value of an option given none.
const char kNoValue[] = "(no value)";

const char kPortRule[] = "must be a port from 1 to 65535";

// The switches that only set a flag.
struct FlagOption {
  const char* name;
  bool ProbeConfig::*field;
};

// Two spellings may share a member, as --quiet and -q do, and repeating a switch changes nothing.
// --plus and --plus-us are not rows here because both end in the one stamps value.
const FlagOption kFlagOptions[] = {
    {"--json", &ProbeConfig::json},   {"--quiet", &ProbeConfig::quiet},
    {"-q", &ProbeConfig::quiet},      {"--no-hold", &ProbeConfig::noHold},
    {"--stamp", &ProbeConfig::stamp}, {"--ptp", &ProbeConfig::ptp},
};

// Lets a caller fill the error and return bad in one statement. Only the pointers are kept, so the
// strings must outlive the call; those passed here are argv entries, literals and static arrays.
ProbeOptionOutcome refuse(ProbeOptionError& error, const char* argument,
                          const char* value, const char* rule) {
  error.argument = argument;
  error.value = value;
  error.rule = rule;
  return ProbeOptionOutcome::bad;
}

// Compares whole strings, so "--count=5" matches no row and ends as an unknown option. The pointer
// returned leads into the static table and needs no release.
const NumberOption* findNumberOption(const char* argument) {
  for (const NumberOption& option : kNumberOptions)
    if (strcmp(argument, option.name) == 0) return &option;
  return nullptr;
}

const FlagOption* findFlagOption(const char* argument) {
  for (const FlagOption& option : kFlagOptions)
    if (strcmp(argument, option.name) == 0) return &option;
  return nullptr;
}

// The combinations that no single option can judge.
ProbeOptionOutcome checkTogether(const ProbeConfig& config, bool sizeGiven,
                                 const char* sizeText,
                                 ProbeOptionError& error) {
  // The order of these checks decides which complaint is shown when several apply: "--ptp" with no
  // host is reported as a missing HOST.
  if (config.host == nullptr)
    return refuse(error, "HOST", nullptr, "missing: name the target");
  if (config.ptp && !config.stamp)
    return refuse(error, "--ptp", nullptr, "needs --stamp");
  if (config.stamp && config.stamps != StampMode::none)
    return refuse(error, "--stamp", nullptr, "excludes --plus and --plus-us");
  // The default size of 64 passes, so a refusal here concerns a size the user typed and sizeText
  // holds that text. A --stamp run in plus mode has already been refused above.
  if (config.stamps != StampMode::none && config.size < kMinPlusSize)
    return refuse(error, "--size", sizeText,
                  "must be at least 20 in plus mode");
  // "--stamp --size 40" passes the table's range and is caught here, once the whole line is known.
  if (config.stamp && sizeGiven && config.size < kStampBaseLength)
    return refuse(error, "--size", sizeText,
                  "must be at least 44 with --stamp, the STAMP base packet");
  return ProbeOptionOutcome::run;
}

}  // namespace

// Walks the arguments once, then settles port, stamp mode and size from what was gathered, so
// "--size 100 --stamp" and "--stamp --size 100" give the same result. config is changed in place:
// it should arrive with its defaults, and after bad or help it may be partly filled.
ProbeOptionOutcome readProbeOptions(int argc, const char* const* argv,
                                    ProbeConfig& config,
                                    ProbeOptionError& error) {
  // 0 stands for "no --port given"; readNumber refuses a typed 0, so the two cannot be confused.
  uint32_t port = 0;
  bool plus = false;
  bool plusUs = false;
  const char* sizeText = "";
  bool sizeGiven = false;
  for (int i = 1; i < argc; ++i) {
    const char* argument = argv[i];
    // Tells only whether another argument follows, not what it looks like: in "--count --json" the
    // second word is taken as the count and refused as a number.
    const bool hasValue = i + 1 < argc;
    if (const NumberOption* option = findNumberOption(argument)) {
      if (!hasValue) return refuse(error, argument, kNoValue, option->rule);
      // Stepping i past the value keeps the loop from taking it for the host on its next turn.
      const char* value = argv[++i];
      // Writes straight into the configuration, so the last of several wins: "--count 3 --count 8"
      // leaves 8.
      if (!readNumber(value, option->low, option->high, config.*option->field))
        return refuse(error, argument, value, option->rule);
      // Remembers that a size was typed, even one equal to the default, because --stamp replaces
      // only an untyped size.
      if (option->field == &ProbeConfig::size) {
        sizeText = value;
        sizeGiven = true;
      }
    } else if (const FlagOption* flag = findFlagOption(argument)) {
      config.*flag->field = true;
    } else if (strcmp(argument, "-h") == 0 || strcmp(argument, "--help") == 0) {
      // Returns at once, so help works without a host and whatever comes after it is not examined.
      // A bad option before it is still refused first.
      return ProbeOptionOutcome::help;
    } else if (strcmp(argument, "--port") == 0) {
      if (!hasValue) return refuse(error, argument, kNoValue, kPortRule);
      const char* value = argv[++i];
      if (!readNumber(value, 1, 65535, port))
        return refuse(error, argument, value, kPortRule);
    } else if (strcmp(argument, "--bind") == 0) {
      if (!hasValue)
        return refuse(error, argument, nullptr,
                      "needs a numeric local address");
      config.bindAddress = argv[++i];
    } else if (strcmp(argument, "-4") == 0 || strcmp(argument, "-6") == 0) {
      // The branch condition admits only -4 and -6, so the second character alone decides.
      const AddressFamily family =
          argument[1] == '4' ? AddressFamily::ipv4 : AddressFamily::ipv6;
      // Repeating the same switch is accepted; only a differing one is refused, and the error
      // names whichever came second.
      if (config.family != AddressFamily::any && config.family != family)
        return refuse(error, argument, nullptr, "-4 and -6 exclude each other");
      config.family = family;
    } else if (strcmp(argument, "--plus") == 0) {
      plus = true;
    } else if (strcmp(argument, "--plus-us") == 0) {
      plusUs = true;
    } else if (argument[0] == '-') {
      // This test must stay below the known options, since it takes whatever else starts with a
      // dash. A host can therefore not begin with one.
      return refuse(error, argument, nullptr, "unknown option (see --help)");
    } else if (config.host != nullptr) {
      return refuse(error, argument, nullptr,
                    "a second host: the probe tests one");
    } else {
      config.host = argument;
    }
  }
  // A typed port wins over the --stamp default, and with neither the configuration keeps its 7.
  // The cast loses nothing because the range check stopped at 65535.
  if (port != 0)
    config.port = static_cast<uint16_t>(port);
  else if (config.stamp)
    config.port = static_cast<uint16_t>(kStampPort);
  // As with the responder, the microsecond form decides when both are given.
  if (plusUs)
    config.stamps = StampMode::microseconds;
  else if (plus)
    config.stamps = StampMode::seconds;
  // Has to wait until the loop is over, as --stamp may be the last argument, and must come before
  // checkTogether, which judges the final size.
  if (config.stamp && !sizeGiven) config.size = kStampBaseLength;
  return checkTogether(config, sizeGiven, sizeText, error);
}

uint32_t holdMs(const ProbeConfig& config) {
  // A session-reflector answers at once by its nature.
  return config.noHold || config.stamp ? 0 : 1000;
}

// Strictly less: an interval of 1000 ms just matches the hold and does not queue, while 500 ms
// does. With a hold of 0 the answer is always false.
bool repliesQueue(const ProbeConfig& config) {
  return config.intervalMs < holdMs(config);
}
