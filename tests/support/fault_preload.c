/* The fault-injection preload library of the process-level tests: chosen
 * system calls on chosen paths delayed or failed, as TOLVIK_FAULTS says
 * (fault_preload.h has the rules and examples). Loaded with LD_PRELOAD into a
 * child program, it stands in front of the C library's functions and calls
 * on to them (dlsym RTLD_NEXT) unless a rule says otherwise. Without
 * TOLVIK_FAULTS every call goes straight through. Plain C, so that it brings
 * no runtime of its own into the program. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

enum Action { kFail, kDelay, kAbort, kPause, kStop };

struct Rule {
  char call[16];
  enum Action action;
  int value;     /* the errno of fail, the milliseconds of delay */
  long limit;    /* calls it applies to; -1: every one */
  long matched;  /* calls matched so far */
  char pattern[512];
};

#define kMaxRules 16
static struct Rule rules[kMaxRules];
static int ruleCount = 0;

static int ErrnoNamed(const char* name) {
  static const struct {
    const char* name;
    int value;
  } names[] = {{"EIO", EIO},       {"ENOSPC", ENOSPC}, {"EACCES", EACCES}, {"EPERM", EPERM},
               {"ENOENT", ENOENT}, {"EROFS", EROFS},   {"EFBIG", EFBIG},   {"EDQUOT", EDQUOT},
               {"EINTR", EINTR},   {"EAGAIN", EAGAIN}, {"EBUSY", EBUSY},   {"EMFILE", EMFILE},
               {"ENOMEM", ENOMEM}, {"EXDEV", EXDEV},   {"EEXIST", EEXIST}, {"ENOTDIR", ENOTDIR}};
  for (size_t i = 0; i < sizeof names / sizeof names[0]; ++i)
    if (strcmp(name, names[i].name) == 0) return names[i].value;
  return atoi(name);
}

/* CALL:ACTION:PATTERN; false for a rule that cannot be read. */
static int ParseRule(const char* text, size_t length, struct Rule* rule) {
  const char* end = text + length;
  const char* colon = memchr(text, ':', length);
  if (!colon || (size_t)(colon - text) >= sizeof rule->call) return 0;
  memcpy(rule->call, text, (size_t)(colon - text));
  rule->call[colon - text] = '\0';
  const char* action = colon + 1;
  const char* second = memchr(action, ':', (size_t)(end - action));
  if (!second) return 0;
  char word[64];
  if ((size_t)(second - action) >= sizeof word) return 0;
  memcpy(word, action, (size_t)(second - action));
  word[second - action] = '\0';
  rule->limit = -1;
  char* star = strchr(word, '*');
  if (star) {
    *star = '\0';
    rule->limit = atol(star + 1);
  }
  if (strncmp(word, "fail=", 5) == 0) {
    rule->action = kFail;
    rule->value = ErrnoNamed(word + 5);
  } else if (strncmp(word, "delay=", 6) == 0) {
    rule->action = kDelay;
    rule->value = atoi(word + 6);
  } else if (strcmp(word, "abort") == 0) {
    rule->action = kAbort;
  } else if (strcmp(word, "pause") == 0) {
    rule->action = kPause;
  } else if (strcmp(word, "stop") == 0) {
    rule->action = kStop;
  } else {
    return 0;
  }
  const size_t patternLength = (size_t)(end - (second + 1));
  if (patternLength >= sizeof rule->pattern) return 0;
  memcpy(rule->pattern, second + 1, patternLength);
  rule->pattern[patternLength] = '\0';
  rule->matched = 0;
  return 1;
}

__attribute__((constructor)) static void ReadRules(void) {
  const char* text = getenv("TOLVIK_FAULTS");
  if (!text) return;
  while (*text && ruleCount < kMaxRules) {
    const char* semicolon = strchr(text, ';');
    const size_t length = semicolon ? (size_t)(semicolon - text) : strlen(text);
    if (length > 0 && ParseRule(text, length, &rules[ruleCount])) {
      ++ruleCount;
    } else if (length > 0) {
      static const char kBad[] = "tolvik-faults: a rule of TOLVIK_FAULTS cannot be read\n";
      if (write(2, kBad, sizeof kBad - 1) < 0) {
      }
    }
    if (!semicolon) break;
    text = semicolon + 1;
  }
}

/* Whether a rule for call applies to the function called name: its own
 * name, or the family it belongs to (openat is an open, renameat a rename,
 * unlinkat an unlink, fstatat and statx a stat). */
static int RuleApplies(const char* call, const char* name, const char* family) {
  return strcmp(call, name) == 0 || (family && strcmp(call, family) == 0);
}

static int AnyRuleFor(const char* name, const char* family) {
  for (int i = 0; i < ruleCount; ++i)
    if (RuleApplies(rules[i].call, name, family)) return 1;
  return 0;
}

/* The next definition of the function called name: the C library's, or a
 * sanitizer's interceptor in front of it. */
typedef void (*AnyFunction)(void);
static AnyFunction Next(const char* name) {
  void* address = dlsym(RTLD_NEXT, name);
  AnyFunction function;
  memcpy(&function, &address, sizeof function);
  return function;
}

static void Say(const char* what, const char* call, const char* path) {
  char line[4200];
  const int n = snprintf(line, sizeof line, "tolvik-faults: %s before %s %s\n", what, call, path);
  ssize_t (*realWrite)(int, const void*, size_t) = (ssize_t (*)(int, const void*, size_t))Next("write");
  if (n > 0 && realWrite(2, line, (size_t)(n < (int)sizeof line ? n : (int)sizeof line - 1)) < 0) {
  }
}

/* Applies the first rule for the function name (of family) that matches one
 * of the paths: true when the call is to fail (errno set). */
static int FamilyFault(const char* name, const char* family, const char* path, const char* other) {
  if (ruleCount == 0) return 0;
  for (int i = 0; i < ruleCount; ++i) {
    struct Rule* rule = &rules[i];
    if (!RuleApplies(rule->call, name, family)) continue;
    const char* hit = NULL;
    if (path && fnmatch(rule->pattern, path, 0) == 0) hit = path;
    if (!hit && other && fnmatch(rule->pattern, other, 0) == 0) hit = other;
    if (!hit) continue;
    const long count = __atomic_add_fetch(&rule->matched, 1, __ATOMIC_RELAXED);
    if (rule->limit >= 0 && count > rule->limit) continue;
    switch (rule->action) {
      case kFail:
        errno = rule->value;
        return 1;
      case kDelay: {
        struct timespec wait = {rule->value / 1000, (long)(rule->value % 1000) * 1000000L};
        while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
        }
        return 0;
      }
      case kAbort:
        abort();
      case kPause:
        Say("paused", rule->call, hit);
        for (;;) pause();
      case kStop:
        Say("stopped", rule->call, hit);
        raise(SIGSTOP);
        return 0;
    }
  }
  return 0;
}

static int Fault(const char* call, const char* path, const char* other) { return FamilyFault(call, NULL, path, other); }

/* The path that descriptor fd was opened on, into buffer; "" when unknown. */
static const char* PathOf(int fd, char* buffer, size_t size) {
  char link[64];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t (*realReadlink)(const char*, char*, size_t) = (ssize_t (*)(const char*, char*, size_t))Next("readlink");
  const ssize_t n = realReadlink(link, buffer, size - 1);
  buffer[n > 0 ? n : 0] = '\0';
  return buffer;
}

/* The path that name, relative to the folder descriptor dir, names: name
 * itself when it is absolute or dir is the working directory. */
static const char* PathAt(int dir, const char* name, char* buffer, size_t size) {
  if (dir != AT_FDCWD && name && name[0] == '\0') return PathOf(dir, buffer, size);
  if (dir == AT_FDCWD || !name || name[0] == '/') return name;
  char folder[4096];
  PathOf(dir, folder, sizeof folder);
  snprintf(buffer, size, "%s/%s", folder, name);
  return buffer;
}

/* A fault for a call relative to folder descriptors: matched by the paths
 * that the names reach. */
static int AtFault(const char* name, const char* family, int dir, const char* path, int otherDir, const char* other) {
  if (ruleCount == 0 || !AnyRuleFor(name, family)) return 0;
  char first[8192], second[8192];
  const int saved = errno;
  const char* a = PathAt(dir, path, first, sizeof first);
  const char* b = other ? PathAt(otherDir, other, second, sizeof second) : NULL;
  errno = saved;
  return FamilyFault(name, family, a, b);
}

static int FdFault(const char* call, int fd) {
  if (ruleCount == 0 || !AnyRuleFor(call, NULL)) return 0;
  char path[4096];
  const int saved = errno;
  PathOf(fd, path, sizeof path);
  errno = saved;
  return Fault(call, path, NULL);
}

#define NEXT(type, name) ((type)Next(#name))

static mode_t ModeOf(int flags, va_list ap) {
  return (flags & (O_CREAT | O_TMPFILE)) ? (mode_t)va_arg(ap, int) : 0;
}

int open(const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  const mode_t mode = ModeOf(flags, ap);
  va_end(ap);
  if (Fault("open", path, NULL)) return -1;
  return NEXT(int (*)(const char*, int, ...), open)(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  const mode_t mode = ModeOf(flags, ap);
  va_end(ap);
  if (Fault("open", path, NULL)) return -1;
  return NEXT(int (*)(const char*, int, ...), open64)(path, flags, mode);
}

int openat(int dir, const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  const mode_t mode = ModeOf(flags, ap);
  va_end(ap);
  if (AtFault("openat", "open", dir, path, AT_FDCWD, NULL)) return -1;
  return NEXT(int (*)(int, const char*, int, ...), openat)(dir, path, flags, mode);
}

int openat64(int dir, const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  const mode_t mode = ModeOf(flags, ap);
  va_end(ap);
  if (AtFault("openat", "open", dir, path, AT_FDCWD, NULL)) return -1;
  return NEXT(int (*)(int, const char*, int, ...), openat64)(dir, path, flags, mode);
}

int creat(const char* path, mode_t mode) {
  if (Fault("creat", path, NULL)) return -1;
  return NEXT(int (*)(const char*, mode_t), creat)(path, mode);
}

int mkostemp(char* pattern, int flags) {
  if (Fault("mkostemp", pattern, NULL)) return -1;
  return NEXT(int (*)(char*, int), mkostemp)(pattern, flags);
}

int rename(const char* from, const char* to) {
  if (Fault("rename", from, to)) return -1;
  return NEXT(int (*)(const char*, const char*), rename)(from, to);
}

int renameat(int fromDir, const char* from, int toDir, const char* to) {
  if (AtFault("renameat", "rename", fromDir, from, toDir, to)) return -1;
  return NEXT(int (*)(int, const char*, int, const char*), renameat)(fromDir, from, toDir, to);
}

int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags) {
  if (AtFault("renameat", "rename", fromDir, from, toDir, to)) return -1;
  return NEXT(int (*)(int, const char*, int, const char*, unsigned), renameat2)(fromDir, from, toDir, to, flags);
}

int unlink(const char* path) {
  if (Fault("unlink", path, NULL)) return -1;
  return NEXT(int (*)(const char*), unlink)(path);
}

int unlinkat(int dir, const char* path, int flags) {
  if (AtFault("unlinkat", "unlink", dir, path, AT_FDCWD, NULL)) return -1;
  return NEXT(int (*)(int, const char*, int), unlinkat)(dir, path, flags);
}

int stat(const char* path, struct stat* st) {
  if (Fault("stat", path, NULL)) return -1;
  return NEXT(int (*)(const char*, struct stat*), stat)(path, st);
}

int lstat(const char* path, struct stat* st) {
  if (Fault("lstat", path, NULL)) return -1;
  return NEXT(int (*)(const char*, struct stat*), lstat)(path, st);
}

int fstatat(int dir, const char* path, struct stat* st, int flags) {
  if (AtFault("fstatat", "stat", dir, path, AT_FDCWD, NULL)) return -1;
  return NEXT(int (*)(int, const char*, struct stat*, int), fstatat)(dir, path, st, flags);
}

int fstatat64(int dir, const char* path, struct stat64* st, int flags) {
  if (AtFault("fstatat", "stat", dir, path, AT_FDCWD, NULL)) return -1;
  return NEXT(int (*)(int, const char*, struct stat64*, int), fstatat64)(dir, path, st, flags);
}

int statx(int dir, const char* path, int flags, unsigned mask, struct statx* st) {
  /* statx of a descriptor itself ("" and AT_EMPTY_PATH) is matched by the
   * descriptor's path. */
  if (AtFault("statx", "stat", dir, path, AT_FDCWD, NULL)) return -1;
  return NEXT(int (*)(int, const char*, int, unsigned, struct statx*), statx)(dir, path, flags, mask, st);
}

ssize_t read(int fd, void* buffer, size_t size) {
  if (FdFault("read", fd)) return -1;
  return NEXT(ssize_t(*)(int, void*, size_t), read)(fd, buffer, size);
}

ssize_t pread(int fd, void* buffer, size_t size, off_t offset) {
  if (FdFault("pread", fd)) return -1;
  return NEXT(ssize_t(*)(int, void*, size_t, off_t), pread)(fd, buffer, size, offset);
}

ssize_t pread64(int fd, void* buffer, size_t size, off_t offset) {
  if (FdFault("pread", fd)) return -1;
  return NEXT(ssize_t(*)(int, void*, size_t, off_t), pread64)(fd, buffer, size, offset);
}

ssize_t write(int fd, const void* buffer, size_t size) {
  if (FdFault("write", fd)) return -1;
  return NEXT(ssize_t(*)(int, const void*, size_t), write)(fd, buffer, size);
}

ssize_t pwrite(int fd, const void* buffer, size_t size, off_t offset) {
  if (FdFault("pwrite", fd)) return -1;
  return NEXT(ssize_t(*)(int, const void*, size_t, off_t), pwrite)(fd, buffer, size, offset);
}

ssize_t pwrite64(int fd, const void* buffer, size_t size, off_t offset) {
  if (FdFault("pwrite", fd)) return -1;
  return NEXT(ssize_t(*)(int, const void*, size_t, off_t), pwrite64)(fd, buffer, size, offset);
}

int fsync(int fd) {
  if (FdFault("fsync", fd)) return -1;
  return NEXT(int (*)(int), fsync)(fd);
}

int fdatasync(int fd) {
  if (FdFault("fdatasync", fd)) return -1;
  return NEXT(int (*)(int), fdatasync)(fd);
}

int flock(int fd, int operation) {
  if (FdFault("flock", fd)) return -1;
  return NEXT(int (*)(int, int), flock)(fd, operation);
}
