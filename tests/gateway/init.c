// SPDX-License-Identifier: ISC
/* The gateway guest's first process. It mounts what the responder needs,
 * then takes the host's commands one line at a time on the console and
 * answers each with one line "zgw ok ..." or "zgw error ...". What the
 * responder writes, its end and the files the host asks for come back as
 * lines "zgw out HEX", "zgw err HEX", "zgw exit ..." and "zgw file HEX":
 * hex, so that blanks, NUL bytes and a missing newline arrive as they were.
 *
 *   clock SECONDS NANOSECONDS   sets the wall clock
 *   now                         answers the wall clock
 *   addr4 LABEL ADDRESS PREFIX  adds an IPv4 address (eth0, eth0:1, ...)
 *   addr6 IFNAME ADDRESS PREFIX adds an IPv6 address
 *   up IFNAME                   brings an interface up
 *   cat PATH                    answers a file's bytes
 *   rm PATH                     removes a file, if there is one
 *   chmod PATH OCTAL            sets a file's mode
 *   run PROGRAM ARGUMENT...     starts the responder (one at a time)
 *   wait PROGRAM ARGUMENT...    runs a program beside it to its end (at most
 *                               60 s) and answers "exit N HEX" or
 *                               "signal N HEX", HEX its output and errors
 *   kill SIGNAL                 signals it; its end follows as "zgw exit"
 *
 * Booted with zandrel_imitate=4.x on the kernel's command line, it first
 * installs a seccomp filter that answers as a 4.x kernel does, for itself
 * and every program it starts: ENOSYS for each call from clock_gettime64
 * up and for statx, ENOPROTOOPT for the 64-bit time forms of the socket
 * timestamp and time-out options.
 */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/ethtool.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdarg.h>
#include <stddef.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

/* The kernel's struct in6_ifreq; its header clashes with the C library's. */
struct ipv6_address_request {
  struct in6_addr address;
  unsigned int prefix_length;
  int interface_index;
};

static const int kConsole = 1;

/* The 64-bit time forms of SO_TIMESTAMP, SO_TIMESTAMPNS, SO_TIMESTAMPING,
 * SO_RCVTIMEO and SO_SNDTIMEO, which came with Linux 5.1. */
enum { kFirstNewOption = 63, kLastNewOption = 67 };

/* A system call's argument as the filter sees it: 64 bits, whose low half
 * a big-endian 32-bit kernel keeps in the second word. */
#define LOW_HALF(index) (offsetof(struct seccomp_data, args) + 8 * (index) + 4)

/* Big-endian MIPS alone imitates a 4.x kernel: the rules below are its
 * numbers and its argument layout. */
#if !defined(__mips__) || !defined(__MIPSEB__)
static int imitateKernel4(void) {
  return 0;
}
#else
static int imitateKernel4(void) {
  struct sock_filter rules[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_MIPS, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, __NR_clock_gettime64, 9, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_statx, 8, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_setsockopt, 0, 6),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, LOW_HALF(1)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SOL_SOCKET, 0, 4),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, LOW_HALF(2)),
      BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, kFirstNewOption, 0, 2),
      BPF_JUMP(BPF_JMP | BPF_JGT | BPF_K, kLastNewOption, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOPROTOOPT),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
  };
  struct sock_fprog program = {sizeof rules / sizeof rules[0], rules};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}
#endif
static pid_t responder = -1;
static int responder_out = -1;
static int responder_err = -1;

static void writeAll(const char* bytes, size_t length) {
  while (length > 0) {
    ssize_t written = write(kConsole, bytes, length);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    bytes += written;
    length -= (size_t)written;
  }
}

/* The C library's printf family holds floating-point instructions that run
 * whatever the format, and the kernel has no FPU emulator: so the init
 * writes its few kinds of field itself, %s, %d, %ld and %lld. Returns the
 * length written, at most size - 1, the text ended by a NUL. */
static size_t formatList(char* out, size_t size, const char* format,
                         va_list arguments) {
  size_t at = 0;
  for (const char* next = format; *next && at + 1 < size; ++next) {
    if (*next != '%') {
      out[at++] = *next;
      continue;
    }
    ++next;
    if (*next == 's') {
      for (const char* text = va_arg(arguments, const char*);
           *text && at + 1 < size; ++text)
        out[at++] = *text;
      continue;
    }
    long long value;
    if (next[0] == 'l' && next[1] == 'l') {
      value = va_arg(arguments, long long);
      next += 2;
    } else if (next[0] == 'l') {
      value = va_arg(arguments, long);
      next += 1;
    } else {
      value = va_arg(arguments, int);
    }
    char digits[24];
    size_t count = 0;
    unsigned long long magnitude = value < 0 ? 0ull - (unsigned long long)value
                                             : (unsigned long long)value;
    do {
      digits[count++] = (char)('0' + magnitude % 10);
      magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) digits[count++] = '-';
    while (count > 0 && at + 1 < size) out[at++] = digits[--count];
  }
  out[at] = '\0';
  return at;
}

static size_t format(char* out, size_t size, const char* pattern, ...) {
  va_list arguments;
  va_start(arguments, pattern);
  size_t length = formatList(out, size, pattern, arguments);
  va_end(arguments);
  return length;
}

static void say(const char* pattern, ...) {
  char line[512];
  size_t length = format(line, sizeof line, "zgw ");
  va_list arguments;
  va_start(arguments, pattern);
  length +=
      formatList(line + length, sizeof line - 1 - length, pattern, arguments);
  va_end(arguments);
  line[length++] = '\n';
  writeAll(line, length);
}

static void sayHex(const char* kind, const unsigned char* bytes,
                   size_t length) {
  static const char kDigits[] = "0123456789abcdef";
  char line[16 + 2 * 4096];
  size_t at = format(line, sizeof line, "zgw %s ", kind);
  if (length > 4096) length = 4096;
  for (size_t i = 0; i < length; ++i) {
    line[at++] = kDigits[bytes[i] >> 4];
    line[at++] = kDigits[bytes[i] & 15];
  }
  line[at++] = '\n';
  writeAll(line, at);
}

static void sayResult(int ok, const char* what) {
  if (ok)
    say("ok");
  else
    say("error %s: %s", what, strerror(errno));
}

static int writeFile(const char* path, const char* text) {
  int fd = open(path, O_WRONLY);
  if (fd < 0) return 0;
  int ok = write(fd, text, strlen(text)) == (ssize_t)strlen(text);
  close(fd);
  return ok;
}

static int setUp(const char* name) {
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  struct ifreq request;
  memset(&request, 0, sizeof request);
  strncpy(request.ifr_name, name, IFNAMSIZ - 1);
  int ok = ioctl(fd, SIOCGIFFLAGS, &request) == 0;
  request.ifr_flags |= IFF_UP;
  ok = ok && ioctl(fd, SIOCSIFFLAGS, &request) == 0;
  close(fd);
  return ok;
}

/* The emulated card's default receive ring of 32 frames overflows with the
 * 45 fragments of a 65507-byte datagram before the emulated CPU drains it. */
static int growReceiveRing(const char* name) {
  struct ethtool_ringparam ring;
  memset(&ring, 0, sizeof ring);
  ring.cmd = ETHTOOL_GRINGPARAM;
  struct ifreq request;
  memset(&request, 0, sizeof request);
  strncpy(request.ifr_name, name, IFNAMSIZ - 1);
  request.ifr_data = (char*)&ring;
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  int ok = ioctl(fd, SIOCETHTOOL, &request) == 0;
  ring.cmd = ETHTOOL_SRINGPARAM;
  ring.rx_pending = ring.rx_max_pending;
  ok = ok && ioctl(fd, SIOCETHTOOL, &request) == 0;
  close(fd);
  return ok;
}

static int setIpv4Field(int fd, const char* label, unsigned long call,
                        in_addr_t value) {
  struct ifreq request;
  memset(&request, 0, sizeof request);
  strncpy(request.ifr_name, label, IFNAMSIZ - 1);
  struct sockaddr_in* address = (struct sockaddr_in*)&request.ifr_addr;
  address->sin_family = AF_INET;
  address->sin_addr.s_addr = value;
  return ioctl(fd, call, &request) == 0;
}

static int addIpv4(const char* label, const char* text, int prefix) {
  struct in_addr address;
  if (inet_pton(AF_INET, text, &address) != 1 || prefix < 0 || prefix > 32) {
    errno = EINVAL;
    return 0;
  }
  in_addr_t mask = prefix == 0 ? 0 : htonl(~0u << (32 - prefix));
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  int ok = setIpv4Field(fd, label, SIOCSIFADDR, address.s_addr) &&
           setIpv4Field(fd, label, SIOCSIFNETMASK, mask) &&
           setIpv4Field(fd, label, SIOCSIFBRDADDR, address.s_addr | ~mask);
  close(fd);
  return ok;
}

/* musl's if_nametoindex asks through a Unix socket, which this kernel
 * leaves out. */
static int interfaceIndex(const char* name) {
  struct ifreq request;
  memset(&request, 0, sizeof request);
  strncpy(request.ifr_name, name, IFNAMSIZ - 1);
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  int ok = ioctl(fd, SIOCGIFINDEX, &request) == 0;
  close(fd);
  return ok ? request.ifr_ifindex : 0;
}

static int addIpv6(const char* name, const char* text, int prefix) {
  struct ipv6_address_request request;
  memset(&request, 0, sizeof request);
  request.interface_index = interfaceIndex(name);
  request.prefix_length = (unsigned int)prefix;
  if (request.interface_index == 0) return 0;
  if (inet_pton(AF_INET6, text, &request.address) != 1) {
    errno = EINVAL;
    return 0;
  }
  int fd = socket(AF_INET6, SOCK_DGRAM, 0);
  int ok = ioctl(fd, SIOCSIFADDR, &request) == 0;
  close(fd);
  return ok;
}

static void catFile(const char* path) {
  static unsigned char bytes[4096];
  int fd = open(path, O_RDONLY);
  if (fd < 0) {
    sayResult(0, path);
    return;
  }
  ssize_t length = read(fd, bytes, sizeof bytes);
  close(fd);
  if (length < 0) {
    sayResult(0, path);
    return;
  }
  sayHex("ok", bytes, (size_t)length);
}

/* Starts the program with nothing on its input and the given descriptors
 * as its output and errors; the child's pid, or -1. */
static pid_t spawn(char** arguments, int out, int err) {
  pid_t child = fork();
  if (child == 0) {
    int nothing = open("/dev/null", O_RDONLY);
    dup2(nothing, 0);
    dup2(out, 1);
    dup2(err, 2);
    execv(arguments[0], arguments);
    _exit(127);
  }
  return child;
}

static void startResponder(char** arguments) {
  if (responder > 0) {
    errno = EBUSY;
    sayResult(0, "run");
    return;
  }
  int out[2], err[2];
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    sayResult(0, "pipe");
    return;
  }
  pid_t child = spawn(arguments, out[1], err[1]);
  close(out[1]);
  close(err[1]);
  if (child < 0) {
    close(out[0]);
    close(err[0]);
    sayResult(0, "fork");
    return;
  }
  responder = child;
  responder_out = out[0];
  responder_err = err[0];
  say("ok %d", (int)child);
}

/* The probe runs beside the responder: its end and its output come back
 * in the one answer. */
static void runToEnd(char** arguments) {
  /* Well within sayHex's line, whatever the kind before it. */
  static unsigned char bytes[2048];
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) {
    sayResult(0, "pipe");
    return;
  }
  pid_t child = spawn(arguments, out[1], out[1]);
  close(out[1]);
  if (child < 0) {
    close(out[0]);
    sayResult(0, "fork");
    return;
  }
  size_t used = 0;
  struct timespec start, now;
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (;;) {
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (now.tv_sec - start.tv_sec >= 60) {
      kill(child, SIGKILL);
      break;
    }
    struct pollfd watched = {out[0], POLLIN, 0};
    if (poll(&watched, 1, 1000) <= 0) continue;
    unsigned char scratch[512];
    /* Past the buffer's end the rest is read and dropped. */
    unsigned char* into = used < sizeof bytes ? bytes + used : scratch;
    size_t room = used < sizeof bytes ? sizeof bytes - used : sizeof scratch;
    ssize_t length = read(out[0], into, room);
    if (length < 0 && errno == EINTR) continue;
    if (length <= 0) break;
    if (into != scratch) used += (size_t)length;
  }
  close(out[0]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  char kind[32];
  if (WIFEXITED(status))
    format(kind, sizeof kind, "ok exit %d", WEXITSTATUS(status));
  else
    format(kind, sizeof kind, "ok signal %d", WTERMSIG(status));
  sayHex(kind, bytes, used);
}

/* Relays what the responder wrote; returns 0 once the pipe is closed. */
static int relay(int* fd, const char* kind) {
  unsigned char bytes[2048];
  ssize_t length = read(*fd, bytes, sizeof bytes);
  if (length > 0) {
    sayHex(kind, bytes, (size_t)length);
    return 1;
  }
  if (length < 0 && errno == EINTR) return 1;
  close(*fd);
  *fd = -1;
  return 0;
}

static void reapResponder(void) {
  int status;
  if (responder <= 0 || waitpid(responder, &status, WNOHANG) != responder)
    return;
  /* Its last words come before its end. */
  while (responder_out >= 0 && relay(&responder_out, "out")) {
  }
  while (responder_err >= 0 && relay(&responder_err, "err")) {
  }
  if (WIFEXITED(status))
    say("exit status %d", WEXITSTATUS(status));
  else
    say("exit signal %d", WTERMSIG(status));
  responder = -1;
}

/* The 64-bit call first: musl takes the 32-bit one for a time that fits,
 * which the kernel without the 32-bit time calls lacks; the 32-bit one when
 * the 4.x imitation refuses the 64-bit call, as such a kernel would. */
static int setClock(long long seconds, long nanoseconds) {
  long long wide[2] = {seconds, nanoseconds};
#ifdef SYS_clock_settime64
  if (syscall(SYS_clock_settime64, CLOCK_REALTIME, wide) == 0) return 1;
  if (errno != ENOSYS) return 0;
  long narrow[2] = {(long)seconds, nanoseconds};
  return syscall(SYS_clock_settime32, CLOCK_REALTIME, narrow) == 0;
#else
  /* A 64-bit kernel has the one call, of 64-bit time. */
  return syscall(SYS_clock_settime, CLOCK_REALTIME, wide) == 0;
#endif
}

static void runCommand(char* line) {
  char* words[64];
  int count = 0;
  for (char* word = strtok(line, " "); word && count < 63;
       word = strtok(NULL, " "))
    words[count++] = word;
  words[count] = NULL;
  if (count == 0) return;
  const char* name = words[0];
  if (strcmp(name, "clock") == 0 && count == 3) {
    sayResult(setClock(strtoll(words[1], NULL, 10), strtol(words[2], NULL, 10)),
              "clock");
  } else if (strcmp(name, "now") == 0) {
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    say("ok %lld %ld", (long long)now.tv_sec, now.tv_nsec);
  } else if (strcmp(name, "addr4") == 0 && count == 4) {
    sayResult(addIpv4(words[1], words[2], atoi(words[3])), "addr4");
  } else if (strcmp(name, "addr6") == 0 && count == 4) {
    sayResult(addIpv6(words[1], words[2], atoi(words[3])), "addr6");
  } else if (strcmp(name, "up") == 0 && count == 2) {
    sayResult(setUp(words[1]), "up");
  } else if (strcmp(name, "cat") == 0 && count == 2) {
    catFile(words[1]);
  } else if (strcmp(name, "rm") == 0 && count == 2) {
    sayResult(unlink(words[1]) == 0 || errno == ENOENT, words[1]);
  } else if (strcmp(name, "chmod") == 0 && count == 3) {
    sayResult(chmod(words[1], (mode_t)strtol(words[2], NULL, 8)) == 0,
              words[1]);
  } else if (strcmp(name, "run") == 0 && count >= 2) {
    startResponder(words + 1);
  } else if (strcmp(name, "wait") == 0 && count >= 2) {
    runToEnd(words + 1);
  } else if (strcmp(name, "kill") == 0 && count == 2) {
    errno = ESRCH;
    sayResult(responder > 0 && kill(responder, atoi(words[1])) == 0, "kill");
  } else {
    errno = EINVAL;
    sayResult(0, name);
  }
}

/* The console passes bytes as they are: no echo of the commands, no
 * carriage return added to the answers. */
static void rawConsole(void) {
  struct termios settings;
  if (tcgetattr(0, &settings) == 0) {
    cfmakeraw(&settings);
    tcsetattr(0, TCSANOW, &settings);
  }
}

static void mountAll(void) {
  mount("proc", "/proc", "proc", 0, NULL);
  mount("sysfs", "/sys", "sysfs", 0, NULL);
  mount("devtmpfs", "/dev", "devtmpfs", 0, NULL);
  mount("tmpfs", "/var", "tmpfs", 0, "mode=0755");
  mount("tmpfs", "/tmp", "tmpfs", 0, "mode=1777");
  /* Addresses are usable at once, as the scenarios add them just before
   * they send. */
  static const char* const kConfs[] = {"all", "default", "eth0", "lo"};
  for (size_t i = 0; i < sizeof kConfs / sizeof kConfs[0]; ++i) {
    char path[96];
    format(path, sizeof path, "/proc/sys/net/ipv6/conf/%s/accept_dad",
           kConfs[i]);
    writeFile(path, "0");
  }
  setUp("lo");
  if (!growReceiveRing("eth0"))
    say("note: receive ring of eth0 not grown: %s", strerror(errno));
  setUp("eth0");
}

int main(void) {
  static char pending[8192];
  size_t used = 0;
  /* The kernel hands a parameter it does not know to init's environment. */
  const char* imitated = getenv("zandrel_imitate");
  int imitating = imitated != NULL && strcmp(imitated, "4.x") == 0;
  int imitation = imitating && imitateKernel4();
  signal(SIGPIPE, SIG_IGN);
  mountAll();
  rawConsole();
  if (imitating && !imitation) say("note: no 4.x filter: %s", strerror(errno));
  say(imitation ? "ready as 4.x" : "ready");
  for (;;) {
    struct pollfd watched[3] = {
        {0, POLLIN, 0}, {responder_out, POLLIN, 0}, {responder_err, POLLIN, 0}};
    poll(watched, 3, 20);
    if (watched[1].revents) relay(&responder_out, "out");
    if (watched[2].revents) relay(&responder_err, "err");
    if (responder_out < 0 && responder_err < 0) reapResponder();
    if (!(watched[0].revents & POLLIN)) continue;
    ssize_t length = read(0, pending + used, sizeof pending - 1 - used);
    if (length <= 0) continue;
    used += (size_t)length;
    char* newline;
    while ((newline = memchr(pending, '\n', used)) != NULL) {
      *newline = '\0';
      if (newline > pending && newline[-1] == '\r') newline[-1] = '\0';
      runCommand(pending);
      size_t taken = (size_t)(newline + 1 - pending);
      memmove(pending, newline + 1, used - taken);
      used -= taken;
    }
    if (used == sizeof pending - 1)
      used = 0; /* a line longer than any command */
  }
}
