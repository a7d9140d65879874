/* Fault injection for the crash tests, loaded with LD_PRELOAD.
 *
 * Every call of the file functions below is given a class from the name of
 * the file it works on (a stored message, a packet, a temporary file, a busy
 * flag, the run log, the message base ...) and counted per (function,
 * class). Calls on files of no interest (the screen, /proc, libraries) are
 * passed through uncounted.
 *
 * Settings, from the environment:
 *   FAULT_LOG=path      append one line per counted call:
 *                       seq func class n mutating result errno path
 *   FAULT_FAIL=f:c:n:e  the n-th call of function f on class c fails with
 *                       errno e (a number); nothing is done, except that
 *                       close still closes (as on Linux) and that a write
 *                       failing with ENOSPC first writes half of its bytes
 *                       and fails the continuation on the same descriptor,
 *                       as a disk that fills up does
 *                       lstat is counted (and logged) only while FAULT_FAIL
 *                       names it, so that the other sweeps meet the calls
 *                       they always met
 *   FAULT_KILL=k        SIGKILL before the k-th file-changing call
 *   FAULT_REPLACE=c:n[,n...]  before the n-th fstat of a file of class c
 *                       (each n listed), the file is replaced by a copy of
 *                       itself (the same bytes in a new file at its name), as
 *                       a program that rewrites a file whole does; the
 *                       descriptor still reads the old one
 *   FAULT_POKE=f:c:n:offset:bytes  right after the n-th call of function f on
 *                       class c, the bytes (the rest of the setting, as
 *                       given) are written at that byte offset of the call's
 *                       file through a descriptor of its own, as another
 *                       program sharing the file does (the board marking a
 *                       caller on in its node record); logged as POKED
 *   FAULT_TAKE=c:n[,n...]  right before the n-th link giving a name of class
 *                       c (each n listed), another program makes a file at
 *                       that name (a mailer's busy flag: "4242" and a line
 *                       end), so that the link finds the name taken; logged
 *                       as TAKEN
 *   FAULT_DENY=dir:n    from the n-th new file made in the directory dir
 *                       (as the program names it) on, every open that makes
 *                       one there (O_CREAT of a name not there, O_TMPFILE)
 *                       fails with EACCES, as in a directory the run's user
 *                       may not write; logged as INJECTED
 *   FAULT_MSGBASE=name  base name of the message base (case ignored)
 *   FAULT_ROOT=dir      the board; directories inside it count as "dir"
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

enum Class {
  C_OTHER,
  C_MSG,     /* n.msg */
  C_PKT,     /* nnnnnnnn.xxx packet */
  C_TMP,     /* .pelidor-<pid>-<n>.tmp */
  C_MIDTMP,  /* .pelidor-mid.tmp */
  C_MID,     /* PELIDOR.MID */
  C_BSY,     /* busy flag */
  C_LOG,     /* PELIDOR.LOG */
  C_LTR,     /* PELIDOR.LTR */
  C_BASE,    /* the message base */
  C_DIR,     /* a directory (opened to be synced, made, removed) */
  C_JNL,     /* PELIDOR.JNL, the write-ahead record */
  C_JNLTMP,  /* .pelidor-jnl.tmp */
  C_DUP,     /* PELIDOR.DUP, the import's dupe base */
  C_COUNT
};
static const char* const kClassNames[C_COUNT] = {"other", "msg", "pkt", "tmp", "midtmp", "mid",
                                                 "bsy",   "log", "ltr", "base", "dir",
                                                 "jnl",   "jnltmp", "dup"};

enum Func {
  F_OPEN, F_READ, F_PREAD, F_WRITE, F_PWRITE, F_FTRUNCATE, F_FSYNC, F_FDATASYNC, F_CLOSE,
  F_LINK, F_RENAME, F_UNLINK, F_MKDIR, F_RMDIR, F_FLOCK, F_FCNTL_LOCK, F_FSTAT, F_LSTAT, F_COUNT
};
static const char* const kFuncNames[F_COUNT] = {
    "open",   "read",   "pread", "write", "pwrite", "ftruncate", "fsync", "fdatasync",
    "close",  "link",   "rename", "unlink", "mkdir", "rmdir", "flock", "fcntl", "fstat", "lstat"};

#define MAX_FDS 4096

static struct {
  int ready;
  int logFd;
  long seq;
  long mutating;
  long killAt;
  int failFunc, failClass;
  long failN;
  int failErrno;
  int replaceClass;
  long replaceAt[16];
  int replaceCount;
  int takeClass;
  long takeAt[16];
  int takeCount;
  int partialFd; /* a descriptor whose next write fails (disk full) */
  int pokeFunc, pokeClass;
  long pokeN;
  long pokeOffset;
  char pokeBytes[256];
  char msgbase[256];
  char denyDir[256];
  long denyFrom, denyMade;
  long counts[F_COUNT][C_COUNT];
  char* fdPath[MAX_FDS];
  unsigned char fdClass[MAX_FDS];
} S;

static int (*real_open)(const char*, int, ...);
static int (*real_openat)(int, const char*, int, ...);
static ssize_t (*real_read)(int, void*, size_t);
static ssize_t (*real_pread)(int, void*, size_t, off_t);
static ssize_t (*real_write)(int, const void*, size_t);
static ssize_t (*real_pwrite)(int, const void*, size_t, off_t);
static ssize_t (*real_writev)(int, const struct iovec*, int);
static int (*real_ftruncate)(int, off_t);
static int (*real_fsync)(int);
static int (*real_fdatasync)(int);
static int (*real_close)(int);
static int (*real_link)(const char*, const char*);
static int (*real_linkat)(int, const char*, int, const char*, int);
static int (*real_rename)(const char*, const char*);
static int (*real_renameat)(int, const char*, int, const char*);
static int (*real_renameat2)(int, const char*, int, const char*, unsigned int);
static int (*real_unlink)(const char*);
static int (*real_unlinkat)(int, const char*, int);
static int (*real_mkdir)(const char*, mode_t);
static int (*real_mkdirat)(int, const char*, mode_t);
static int (*real_rmdir)(const char*);
static int (*real_flock)(int, int);
static int (*real_fcntl)(int, int, ...);
static int (*real_fstat)(int, struct stat*);
static int (*real_lstat)(const char*, struct stat*);
static FILE* (*real_fopen)(const char*, const char*);
static int (*real_fclose)(FILE*);

#define RESOLVE(name) \
  do { \
    if (!real_##name) *(void**)(&real_##name) = dlsym(RTLD_NEXT, #name); \
  } while (0)

static void Init(void) {
  if (S.ready) return;
  S.ready = 1;
  RESOLVE(open); RESOLVE(openat); RESOLVE(read); RESOLVE(pread); RESOLVE(write);
  RESOLVE(pwrite); RESOLVE(writev); RESOLVE(ftruncate); RESOLVE(fsync); RESOLVE(fdatasync);
  RESOLVE(close); RESOLVE(link); RESOLVE(linkat); RESOLVE(rename); RESOLVE(renameat);
  RESOLVE(renameat2); RESOLVE(unlink); RESOLVE(unlinkat); RESOLVE(mkdir); RESOLVE(mkdirat);
  RESOLVE(rmdir); RESOLVE(flock); RESOLVE(fcntl); RESOLVE(fopen); RESOLVE(fclose);
  RESOLVE(fstat);
  RESOLVE(lstat);
  S.logFd = -1;
  S.partialFd = -1;
  S.failFunc = -1;
  const char* log = getenv("FAULT_LOG");
  if (log && *log) S.logFd = real_open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  const char* kill = getenv("FAULT_KILL");
  if (kill && *kill) S.killAt = atol(kill);
  const char* fail = getenv("FAULT_FAIL");
  if (fail && *fail) {
    char func[32], cls[32];
    long n = 0;
    int e = 0;
    if (sscanf(fail, "%31[^:]:%31[^:]:%ld:%d", func, cls, &n, &e) == 4) {
      for (int f = 0; f < F_COUNT; ++f)
        if (strcmp(func, kFuncNames[f]) == 0) S.failFunc = f;
      for (int c = 0; c < C_COUNT; ++c)
        if (strcmp(cls, kClassNames[c]) == 0) S.failClass = c;
      S.failN = n;
      S.failErrno = e;
    }
  }
  S.pokeFunc = -1;
  S.pokeClass = -1;
  const char* poke = getenv("FAULT_POKE");
  if (poke && *poke) {
    char func[32], cls[32];
    long n = 0, offset = -1;
    int used = 0;
    if (sscanf(poke, "%31[^:]:%31[^:]:%ld:%ld:%n", func, cls, &n, &offset, &used) == 4 && used > 0 &&
        offset >= 0 && poke[used] != '\0') {
      for (int f = 0; f < F_COUNT; ++f)
        if (strcmp(func, kFuncNames[f]) == 0) S.pokeFunc = f;
      for (int c = 0; c < C_COUNT; ++c)
        if (strcmp(cls, kClassNames[c]) == 0) S.pokeClass = c;
      S.pokeN = n;
      S.pokeOffset = offset;
      snprintf(S.pokeBytes, sizeof S.pokeBytes, "%s", poke + used);
    }
    if (S.pokeFunc < 0 || S.pokeClass < 0) {
      /* A setting that cannot be read must not pass for a poke never reached. */
      static const char bad[] = "fault_shim: FAULT_POKE does not read as f:c:n:offset:bytes\n";
      real_write(2, bad, sizeof bad - 1);
      _exit(125);
    }
  }
  S.replaceClass = -1;
  const char* replace = getenv("FAULT_REPLACE");
  if (replace && *replace) {
    char cls[32];
    int used = 0;
    if (sscanf(replace, "%31[^:]:%n", cls, &used) == 1 && used > 0) {
      for (int c = 0; c < C_COUNT; ++c)
        if (strcmp(cls, kClassNames[c]) == 0) S.replaceClass = c;
      const char* at = replace + used;
      while (*at && S.replaceCount < 16) {
        char* end = NULL;
        S.replaceAt[S.replaceCount++] = strtol(at, &end, 10);
        if (end == at) break;
        at = *end == ',' ? end + 1 : end;
      }
    }
  }
  S.takeClass = -1;
  const char* take = getenv("FAULT_TAKE");
  if (take && *take) {
    char cls[32];
    int used = 0;
    if (sscanf(take, "%31[^:]:%n", cls, &used) == 1 && used > 0) {
      for (int c = 0; c < C_COUNT; ++c)
        if (strcmp(cls, kClassNames[c]) == 0) S.takeClass = c;
      const char* at = take + used;
      while (*at && S.takeCount < 16) {
        char* end = NULL;
        S.takeAt[S.takeCount++] = strtol(at, &end, 10);
        if (end == at) break;
        at = *end == ',' ? end + 1 : end;
      }
    }
    if (S.takeClass < 0 || S.takeCount == 0) {
      /* A setting that cannot be read must not pass for a name never taken. */
      static const char bad[] = "fault_shim: FAULT_TAKE does not read as c:n[,n...]\n";
      real_write(2, bad, sizeof bad - 1);
      _exit(125);
    }
  }
  const char* deny = getenv("FAULT_DENY");
  if (deny && *deny) {
    const char* colon = strrchr(deny, ':');
    if (colon == NULL || colon == deny || (size_t)(colon - deny) >= sizeof S.denyDir || atol(colon + 1) < 1) {
      /* A setting that cannot be read must not pass for a directory never denied. */
      static const char bad[] = "fault_shim: FAULT_DENY does not read as dir:n\n";
      real_write(2, bad, sizeof bad - 1);
      _exit(125);
    }
    memcpy(S.denyDir, deny, (size_t)(colon - deny));
    S.denyFrom = atol(colon + 1);
  }
  const char* base = getenv("FAULT_MSGBASE");
  if (base) snprintf(S.msgbase, sizeof S.msgbase, "%s", base);
}

__attribute__((constructor)) static void Setup(void) { Init(); }

static const char* BaseName(const char* path) {
  const char* slash = strrchr(path, '/');
  return slash ? slash + 1 : path;
}

static int IsHex(const char* s, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    char c = s[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return 0;
  }
  return 1;
}

static int EndsWithNoCase(const char* s, const char* tail) {
  size_t n = strlen(s), t = strlen(tail);
  return n >= t && strcasecmp(s + n - t, tail) == 0;
}

static int ClassOfName(const char* path) {
  if (path == NULL) return C_OTHER;
  const char* name = BaseName(path);
  size_t n = strlen(name);
  if (strcmp(name, ".pelidor-mid.tmp") == 0) return C_MIDTMP;
  if (strcmp(name, ".pelidor-jnl.tmp") == 0) return C_JNLTMP;
  if (strcasecmp(name, "PELIDOR.JNL") == 0) return C_JNL;
  if (strncmp(name, ".pelidor-", 9) == 0) return C_TMP;
  if (strcasecmp(name, "PELIDOR.MID") == 0) return C_MID;
  if (strcasecmp(name, "PELIDOR.LOG") == 0) return C_LOG;
  if (strcasecmp(name, "PELIDOR.LTR") == 0) return C_LTR;
  if (strcasecmp(name, "PELIDOR.DUP") == 0) return C_DUP;
  if (S.msgbase[0] && strcasecmp(name, S.msgbase) == 0) return C_BASE;
  if (EndsWithNoCase(name, ".bsy")) return C_BSY;
  if (EndsWithNoCase(name, ".pnt")) return C_DIR;
  if (EndsWithNoCase(name, ".msg")) return C_MSG;
  if (n >= 10 && name[8] == '.' && IsHex(name, 8)) return C_PKT;
  return C_OTHER;
}

/* A path inside the board: relative ones (the program runs in the board)
 * and absolute ones below FAULT_ROOT. */
static int InBoard(const char* path) {
  if (path == NULL || path[0] == '\0') return 0;
  if (path[0] != '/') return 1;
  const char* root = getenv("FAULT_ROOT");
  if (root == NULL || root[0] == '\0') return 0;
  size_t n = strlen(root);
  return strncmp(path, root, n) == 0 && (path[n] == '/' || path[n] == '\0');
}

static int IsDirectoryPath(const char* path) {
  struct stat st;
  return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

/* A descriptor the program opened through the functions here is known by
 * the name it was opened with; any other (a directory stream's, a stream's)
 * is looked up in /proc and counts when it lies inside the board. */
static char gFdName[1024];

static const char* PathOfFd(int fd) {
  if (fd >= 0 && fd < MAX_FDS && S.fdPath[fd] != NULL) return S.fdPath[fd];
  gFdName[0] = '\0';
  const char* root = getenv("FAULT_ROOT");
  if (fd < 0 || root == NULL || root[0] == '\0') return gFdName;
  char link[64], target[1024];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(link, target, sizeof target - 1);
  if (n <= 0) return gFdName;
  target[n] = '\0';
  const char* deleted = " (deleted)";
  size_t dl = strlen(deleted);
  if ((size_t)n > dl && strcmp(target + n - dl, deleted) == 0) target[n - dl] = '\0';
  size_t rl = strlen(root);
  if (strncmp(target, root, rl) != 0) return gFdName;
  if (target[rl] == '\0') {
    snprintf(gFdName, sizeof gFdName, ".");
  } else if (target[rl] == '/') {
    snprintf(gFdName, sizeof gFdName, "%s", target + rl + 1);
  }
  return gFdName;
}

static int ClassOfFd(int fd) {
  if (fd < 0) return C_OTHER;
  if (fd < MAX_FDS && S.fdPath[fd] != NULL) return S.fdClass[fd];
  const char* path = PathOfFd(fd);
  if (path[0] == '\0') return C_OTHER;
  int cls = ClassOfName(path);
  if (cls == C_OTHER && IsDirectoryPath(path)) cls = C_DIR;
  return cls;
}

static void Remember(int fd, const char* path, int cls) {
  if (fd < 0 || fd >= MAX_FDS) return;
  free(S.fdPath[fd]);
  S.fdPath[fd] = strdup(path ? path : "");
  S.fdClass[fd] = (unsigned char)cls;
}

static void Forget(int fd) {
  if (fd < 0 || fd >= MAX_FDS) return;
  free(S.fdPath[fd]);
  S.fdPath[fd] = NULL;
  S.fdClass[fd] = C_OTHER;
}

static void LogLine(const char* text) {
  if (S.logFd < 0) return;
  size_t len = strlen(text);
  ssize_t done = real_write(S.logFd, text, len);
  (void)done;
}

/* Called before a counted call. Returns 1 when this call is to fail. */
static int Before(int func, int cls, int mutating, const char* path, long* nOut) {
  Init();
  long n = ++S.counts[func][cls];
  *nOut = n;
  ++S.seq;
  if (mutating) ++S.mutating;
  if (mutating && S.killAt > 0 && S.mutating == S.killAt) {
    char line[1200];
    snprintf(line, sizeof line, "%ld\t%s\t%s\t%ld\t%d\tKILL\t0\t%s\n", S.seq, kFuncNames[func],
             kClassNames[cls], n, mutating, path);
    LogLine(line);
    kill(getpid(), SIGKILL);
  }
  return func == S.failFunc && cls == S.failClass && n == S.failN;
}

/* The poke itself: the bytes written at the offset of `path` through a
 * descriptor of its own, and synced, so the program's next read sees them. */
static void Poke(const char* path) {
  int fd = real_open(path, O_WRONLY | O_CLOEXEC);
  size_t len = strlen(S.pokeBytes);
  ssize_t done = fd < 0 ? -1 : real_pwrite(fd, S.pokeBytes, len, (off_t)S.pokeOffset);
  if (fd >= 0) {
    real_fsync(fd);
    real_close(fd);
  }
  char line[1200];
  snprintf(line, sizeof line, "%ld\tpoke\t-\t0\t1\t%s\t0\t%s\n", S.seq,
           done == (ssize_t)len ? "POKED" : "POKE-FAILED", path);
  LogLine(line);
}

static void After(int func, int cls, long n, int mutating, const char* path, long result,
                  int err, int injected) {
  if (func == S.pokeFunc && cls == S.pokeClass && n == S.pokeN) Poke(path);
  if (S.logFd < 0) return;
  char line[1200];
  snprintf(line, sizeof line, "%ld\t%s\t%s\t%ld\t%d\t%s%ld\t%d\t%s\n", S.seq, kFuncNames[func],
           kClassNames[cls], n, mutating, injected ? "INJECTED:" : "", result, result < 0 ? err : 0,
           path);
  LogLine(line);
}

/* ------------------------------------------------------------------ open */

/* An open changes the file system when it truncates or creates a file. */
static int OpensForChange(int dirfd, const char* path, int flags) {
  if (flags & O_TRUNC) return 1;
  if (!(flags & O_CREAT)) return 0;
  struct stat st;
  return fstatat(dirfd, path, &st, 0) != 0;
}

/* Whether the open makes a new file in the FAULT_DENY directory, which is
 * refused from the set count on. */
static int Denied(int dirfd, const char* path, int flags) {
  if (S.denyDir[0] == '\0' || path == NULL) return 0;
  int made = 0;
  if ((flags & __O_TMPFILE) == __O_TMPFILE) {
    made = strcmp(path, S.denyDir) == 0;
  } else if (flags & O_CREAT) {
    const char* slash = strrchr(path, '/');
    size_t n = strlen(S.denyDir);
    struct stat st;
    made = slash != NULL && (size_t)(slash - path) == n && strncmp(path, S.denyDir, n) == 0 &&
           fstatat(dirfd, path, &st, AT_SYMLINK_NOFOLLOW) != 0;
  }
  return made && ++S.denyMade >= S.denyFrom;
}

static int OpenCommon(int dirfd, const char* path, int flags, mode_t mode, int useAt) {
  Init();
  int cls = ClassOfName(path);
  if (cls == C_OTHER && !useAt && InBoard(path) && IsDirectoryPath(path)) cls = C_DIR;
  if (cls == C_OTHER) {
    return useAt ? real_openat(dirfd, path, flags, mode) : real_open(path, flags, mode);
  }
  int mutating = OpensForChange(useAt ? dirfd : AT_FDCWD, path, flags);
  long n;
  int fd;
  int err = 0;
  int injected = Before(F_OPEN, cls, mutating, path, &n);
  if (!injected && Denied(useAt ? dirfd : AT_FDCWD, path, flags)) {
    injected = 1;
    fd = -1;
    err = EACCES;
  } else if (injected) {
    fd = -1;
    err = S.failErrno;
  } else {
    fd = useAt ? real_openat(dirfd, path, flags, mode) : real_open(path, flags, mode);
    err = errno;
  }
  if (fd >= 0) Remember(fd, path, cls);
  After(F_OPEN, cls, n, mutating, path, fd, err, injected);
  errno = err;
  return fd;
}

static mode_t ModeArg(int flags, va_list ap) {
  if (flags & (O_CREAT | __O_TMPFILE)) return (mode_t)va_arg(ap, int);
  return 0;
}

int open(const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  mode_t mode = ModeArg(flags, ap);
  va_end(ap);
  return OpenCommon(AT_FDCWD, path, flags, mode, 0);
}

int open64(const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  mode_t mode = ModeArg(flags, ap);
  va_end(ap);
  return OpenCommon(AT_FDCWD, path, flags, mode, 0);
}

int openat(int dirfd, const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  mode_t mode = ModeArg(flags, ap);
  va_end(ap);
  return OpenCommon(dirfd, path, flags, mode, 1);
}

int openat64(int dirfd, const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  mode_t mode = ModeArg(flags, ap);
  va_end(ap);
  return OpenCommon(dirfd, path, flags, mode, 1);
}

int __open_2(const char* path, int flags) { return OpenCommon(AT_FDCWD, path, flags, 0, 0); }
int __open64_2(const char* path, int flags) { return OpenCommon(AT_FDCWD, path, flags, 0, 0); }
int __openat_2(int dirfd, const char* path, int flags) {
  return OpenCommon(dirfd, path, flags, 0, 1);
}
int __openat64_2(int dirfd, const char* path, int flags) {
  return OpenCommon(dirfd, path, flags, 0, 1);
}

int creat(const char* path, mode_t mode) {
  return OpenCommon(AT_FDCWD, path, O_WRONLY | O_CREAT | O_TRUNC, mode, 0);
}
int creat64(const char* path, mode_t mode) {
  return OpenCommon(AT_FDCWD, path, O_WRONLY | O_CREAT | O_TRUNC, mode, 0);
}

/* A stream is counted at its opening and closing; what goes through it in
 * between is written by the C library itself and cannot be seen here. */
FILE* fopen(const char* path, const char* how) {
  Init();
  int cls = ClassOfName(path);
  if (cls == C_OTHER) return real_fopen(path, how);
  int mutating = how[0] == 'w' || (how[0] == 'a' && access(path, F_OK) != 0);
  long n;
  int injected = Before(F_OPEN, cls, mutating, path, &n);
  FILE* f = NULL;
  int err;
  if (injected) {
    err = S.failErrno;
  } else {
    f = real_fopen(path, how);
    err = errno;
  }
  if (f) Remember(fileno(f), path, cls);
  After(F_OPEN, cls, n, mutating, path, f ? fileno(f) : -1, err, injected);
  errno = err;
  return f;
}
FILE* fopen64(const char* path, const char* how) { return fopen(path, how); }

int fclose(FILE* f) {
  Init();
  int fd = f ? fileno(f) : -1;
  int cls = ClassOfFd(fd);
  if (cls == C_OTHER) return real_fclose(f);
  char path[1024];
  snprintf(path, sizeof path, "%s", PathOfFd(fd));
  long n;
  int injected = Before(F_CLOSE, cls, 0, path, &n);
  int rc = real_fclose(f);
  int err = errno;
  Forget(fd);
  if (injected) {
    rc = -1;
    err = S.failErrno;
  }
  After(F_CLOSE, cls, n, 0, path, rc, err, injected);
  errno = err;
  return rc;
}

/* ---------------------------------------------------------- descriptors */

ssize_t read(int fd, void* buf, size_t count) {
  Init();
  int cls = ClassOfFd(fd);
  if (cls == C_OTHER) return real_read(fd, buf, count);
  long n;
  int injected = Before(F_READ, cls, 0, PathOfFd(fd), &n);
  ssize_t rc = injected ? -1 : real_read(fd, buf, count);
  int err = injected ? S.failErrno : errno;
  After(F_READ, cls, n, 0, PathOfFd(fd), rc, err, injected);
  errno = err;
  return rc;
}

/* The file open on `fd` replaced by a copy of itself: the same bytes at the
 * same name, in a new file. Logged as REPLACED. */
static void ReplaceUnder(int fd) {
  char link[64], target[1024], copy[1100], buf[65536];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t len = readlink(link, target, sizeof target - 1);
  if (len <= 0) return;
  target[len] = '\0';
  snprintf(copy, sizeof copy, "%s.swp", target);
  int in = real_open(target, O_RDONLY | O_CLOEXEC);
  int out = real_open(copy, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ssize_t got = 0;
  while (in >= 0 && out >= 0 && (got = real_read(in, buf, sizeof buf)) > 0) {
    if (real_write(out, buf, (size_t)got) != got) break;
  }
  if (in >= 0) real_close(in);
  if (out >= 0) real_close(out);
  if (real_rename(copy, target) == 0) {
    char line[1200];
    snprintf(line, sizeof line, "%ld\treplace\t-\t0\t1\tREPLACED\t0\t%s\n", S.seq, target);
    LogLine(line);
  }
}

/* fstat: a size or identity that cannot be read must never be taken for
 * one that was. */
static int FstatCommon(int fd, struct stat* st) {
  Init();
  int cls = ClassOfFd(fd);
  if (cls == C_OTHER) return real_fstat(fd, st);
  long n;
  int injected = Before(F_FSTAT, cls, 0, PathOfFd(fd), &n);
  for (int i = 0; cls == S.replaceClass && i < S.replaceCount; ++i)
    if (S.replaceAt[i] == n) ReplaceUnder(fd);
  int rc = injected ? -1 : real_fstat(fd, st);
  int err = injected ? S.failErrno : errno;
  After(F_FSTAT, cls, n, 0, PathOfFd(fd), rc, err, injected);
  errno = err;
  return rc;
}
int fstat(int fd, struct stat* st) { return FstatCommon(fd, st); }
int fstat64(int fd, struct stat64* st) { return FstatCommon(fd, (struct stat*)st); }

/* lstat: a file the system will not let the program look at (permission
 * on a network share, an I/O error) is not a file that is missing. */
static int LstatCommon(const char* path, struct stat* st) {
  Init();
  int cls = S.failFunc == F_LSTAT ? ClassOfName(path) : C_OTHER;
  if (cls == C_OTHER) return real_lstat(path, st);
  long n;
  int injected = Before(F_LSTAT, cls, 0, path, &n);
  int rc = injected ? -1 : real_lstat(path, st);
  int err = injected ? S.failErrno : errno;
  After(F_LSTAT, cls, n, 0, path, rc, err, injected);
  errno = err;
  return rc;
}
int lstat(const char* path, struct stat* st) { return LstatCommon(path, st); }
int lstat64(const char* path, struct stat64* st) { return LstatCommon(path, (struct stat*)st); }

static ssize_t PreadCommon(int fd, void* buf, size_t count, off_t offset) {
  Init();
  int cls = ClassOfFd(fd);
  if (cls == C_OTHER) return real_pread(fd, buf, count, offset);
  long n;
  int injected = Before(F_PREAD, cls, 0, PathOfFd(fd), &n);
  ssize_t rc = injected ? -1 : real_pread(fd, buf, count, offset);
  int err = injected ? S.failErrno : errno;
  After(F_PREAD, cls, n, 0, PathOfFd(fd), rc, err, injected);
  errno = err;
  return rc;
}
ssize_t pread(int fd, void* buf, size_t count, off_t offset) {
  return PreadCommon(fd, buf, count, offset);
}
ssize_t pread64(int fd, void* buf, size_t count, off_t offset) {
  return PreadCommon(fd, buf, count, offset);
}

/* write and pwrite: `offset` below 0 means write at the position. */
static ssize_t WriteCommon(int func, int fd, const void* buf, size_t count, off_t offset) {
  Init();
  int cls = ClassOfFd(fd);
  if (cls == C_OTHER) {
    return func == F_WRITE ? real_write(fd, buf, count) : real_pwrite(fd, buf, count, offset);
  }
  long n;
  int injected = Before(func, cls, 1, PathOfFd(fd), &n);
  ssize_t rc;
  int err;
  if (fd == S.partialFd) {
    /* The continuation of a write that filled the disk. */
    S.partialFd = -1;
    injected = 1;
    rc = -1;
    err = ENOSPC;
  } else if (injected && S.failErrno == ENOSPC && count >= 2) {
    size_t half = count / 2;
    rc = func == F_WRITE ? real_write(fd, buf, half) : real_pwrite(fd, buf, half, offset);
    err = errno;
    if (rc > 0) S.partialFd = fd;
  } else if (injected) {
    rc = -1;
    err = S.failErrno;
  } else {
    rc = func == F_WRITE ? real_write(fd, buf, count) : real_pwrite(fd, buf, count, offset);
    err = errno;
  }
  After(func, cls, n, 1, PathOfFd(fd), rc, err, injected);
  errno = err;
  return rc;
}
ssize_t write(int fd, const void* buf, size_t count) {
  return WriteCommon(F_WRITE, fd, buf, count, -1);
}
ssize_t pwrite(int fd, const void* buf, size_t count, off_t offset) {
  return WriteCommon(F_PWRITE, fd, buf, count, offset);
}
ssize_t pwrite64(int fd, const void* buf, size_t count, off_t offset) {
  return WriteCommon(F_PWRITE, fd, buf, count, offset);
}

ssize_t writev(int fd, const struct iovec* iov, int iovcnt) {
  Init();
  int cls = ClassOfFd(fd);
  if (cls == C_OTHER) return real_writev(fd, iov, iovcnt);
  long n;
  int injected = Before(F_WRITE, cls, 1, PathOfFd(fd), &n);
  ssize_t rc = injected ? -1 : real_writev(fd, iov, iovcnt);
  int err = injected ? S.failErrno : errno;
  After(F_WRITE, cls, n, 1, PathOfFd(fd), rc, err, injected);
  errno = err;
  return rc;
}

static int FdCall(int func, int fd, int mutating, int (*call)(int), int arg2, int useArg2,
                  off_t length) {
  Init();
  int cls = ClassOfFd(fd);
  if (cls == C_OTHER) {
    if (func == F_FTRUNCATE) return real_ftruncate(fd, length);
    if (useArg2) return real_flock(fd, arg2);
    return call(fd);
  }
  long n;
  int injected = Before(func, cls, mutating, PathOfFd(fd), &n);
  int rc;
  int err;
  if (injected) {
    rc = -1;
    err = S.failErrno;
  } else if (func == F_FTRUNCATE) {
    rc = real_ftruncate(fd, length);
    err = errno;
  } else if (useArg2) {
    rc = real_flock(fd, arg2);
    err = errno;
  } else {
    rc = call(fd);
    err = errno;
  }
  After(func, cls, n, mutating, PathOfFd(fd), rc, err, injected);
  errno = err;
  return rc;
}

int fsync(int fd) { Init(); return FdCall(F_FSYNC, fd, 0, real_fsync, 0, 0, 0); }
int fdatasync(int fd) { Init(); return FdCall(F_FDATASYNC, fd, 0, real_fdatasync, 0, 0, 0); }
int flock(int fd, int op) { Init(); return FdCall(F_FLOCK, fd, 0, NULL, op, 1, 0); }
int ftruncate(int fd, off_t length) {
  Init();
  return FdCall(F_FTRUNCATE, fd, 1, NULL, 0, 0, length);
}
int ftruncate64(int fd, off_t length) { return ftruncate(fd, length); }

int close(int fd) {
  Init();
  int cls = ClassOfFd(fd);
  if (cls == C_OTHER) return real_close(fd);
  char path[1024];
  snprintf(path, sizeof path, "%s", PathOfFd(fd));
  long n;
  int injected = Before(F_CLOSE, cls, 0, path, &n);
  /* As on Linux, the descriptor is gone even when close reports an error. */
  int rc = real_close(fd);
  int err = errno;
  Forget(fd);
  if (fd == S.partialFd) S.partialFd = -1;
  if (injected) {
    rc = -1;
    err = S.failErrno;
  }
  After(F_CLOSE, cls, n, 0, path, rc, err, injected);
  errno = err;
  return rc;
}

int fcntl(int fd, int cmd, ...) {
  Init();
  va_list ap;
  va_start(ap, cmd);
  void* arg = va_arg(ap, void*);
  va_end(ap);
  int isLock = cmd == F_SETLK || cmd == F_SETLKW || cmd == F_OFD_SETLK || cmd == F_OFD_SETLKW;
  int cls = ClassOfFd(fd);
  if (!isLock || cls == C_OTHER) {
    int rc = real_fcntl(fd, cmd, arg);
    if (cmd == F_DUPFD || cmd == F_DUPFD_CLOEXEC) {
      if (rc >= 0 && cls != C_OTHER) Remember(rc, PathOfFd(fd), cls);
    }
    return rc;
  }
  long n;
  int injected = Before(F_FCNTL_LOCK, cls, 0, PathOfFd(fd), &n);
  int rc = injected ? -1 : real_fcntl(fd, cmd, arg);
  int err = injected ? S.failErrno : errno;
  After(F_FCNTL_LOCK, cls, n, 0, PathOfFd(fd), rc, err, injected);
  errno = err;
  return rc;
}
int fcntl64(int fd, int cmd, ...) {
  va_list ap;
  va_start(ap, cmd);
  void* arg = va_arg(ap, void*);
  va_end(ap);
  return fcntl(fd, cmd, arg);
}

/* ---------------------------------------------------------------- names */

/* Another program makes a file at `path` (which must be free), as a mailer
 * makes its busy flag. Logged as TAKEN. */
static void TakeName(const char* path) {
  int fd = real_open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  static const char text[] = "4242\n";
  ssize_t done = fd < 0 ? -1 : real_write(fd, text, sizeof text - 1);
  if (fd >= 0) real_close(fd);
  char line[1200];
  snprintf(line, sizeof line, "%ld\ttake\t-\t0\t1\t%s\t0\t%s\n", S.seq,
           done == (ssize_t)(sizeof text - 1) ? "TAKEN" : "TAKE-FAILED", path);
  LogLine(line);
}

static int NameCall(int func, const char* path, int cls, int (*call)(const void*), const void* ctx) {
  if (cls == C_OTHER) return call(ctx);
  long n;
  int injected = Before(func, cls, 1, path, &n);
  for (int i = 0; func == F_LINK && cls == S.takeClass && i < S.takeCount; ++i)
    if (S.takeAt[i] == n) TakeName(path);
  int rc = injected ? -1 : call(ctx);
  int err = injected ? S.failErrno : errno;
  After(func, cls, n, 1, path, rc, err, injected);
  errno = err;
  return rc;
}

struct TwoPaths {
  int olddir, newdir;
  const char *from, *to;
  int flags;
  unsigned int uflags;
  mode_t mode;
};

/* The class of a link or rename is that of the name it gives. */
static int ClassOfNewName(const char* to) { return ClassOfName(to); }

static int DoLink(const void* p) {
  const struct TwoPaths* t = p;
  return real_link(t->from, t->to);
}
static int DoLinkat(const void* p) {
  const struct TwoPaths* t = p;
  return real_linkat(t->olddir, t->from, t->newdir, t->to, t->flags);
}
static int DoRename(const void* p) {
  const struct TwoPaths* t = p;
  return real_rename(t->from, t->to);
}
static int DoRenameat(const void* p) {
  const struct TwoPaths* t = p;
  return real_renameat(t->olddir, t->from, t->newdir, t->to);
}
static int DoRenameat2(const void* p) {
  const struct TwoPaths* t = p;
  return real_renameat2(t->olddir, t->from, t->newdir, t->to, t->uflags);
}
static int DoUnlink(const void* p) {
  const struct TwoPaths* t = p;
  return real_unlink(t->to);
}
static int DoUnlinkat(const void* p) {
  const struct TwoPaths* t = p;
  return real_unlinkat(t->newdir, t->to, t->flags);
}
static int DoMkdir(const void* p) {
  const struct TwoPaths* t = p;
  return real_mkdir(t->to, t->mode);
}
static int DoMkdirat(const void* p) {
  const struct TwoPaths* t = p;
  return real_mkdirat(t->newdir, t->to, t->mode);
}
static int DoRmdir(const void* p) {
  const struct TwoPaths* t = p;
  return real_rmdir(t->to);
}

int link(const char* from, const char* to) {
  Init();
  struct TwoPaths t = {0, 0, from, to, 0, 0, 0};
  return NameCall(F_LINK, to, ClassOfNewName(to), DoLink, &t);
}
int linkat(int olddir, const char* from, int newdir, const char* to, int flags) {
  Init();
  struct TwoPaths t = {olddir, newdir, from, to, flags, 0, 0};
  return NameCall(F_LINK, to, ClassOfNewName(to), DoLinkat, &t);
}
int rename(const char* from, const char* to) {
  Init();
  struct TwoPaths t = {0, 0, from, to, 0, 0, 0};
  return NameCall(F_RENAME, to, ClassOfNewName(to), DoRename, &t);
}
int renameat(int olddir, const char* from, int newdir, const char* to) {
  Init();
  struct TwoPaths t = {olddir, newdir, from, to, 0, 0, 0};
  return NameCall(F_RENAME, to, ClassOfNewName(to), DoRenameat, &t);
}
int renameat2(int olddir, const char* from, int newdir, const char* to, unsigned int flags) {
  Init();
  struct TwoPaths t = {olddir, newdir, from, to, 0, flags, 0};
  return NameCall(F_RENAME, to, ClassOfNewName(to), DoRenameat2, &t);
}
int unlink(const char* path) {
  Init();
  struct TwoPaths t = {0, 0, NULL, path, 0, 0, 0};
  return NameCall(F_UNLINK, path, ClassOfName(path), DoUnlink, &t);
}
int unlinkat(int dir, const char* path, int flags) {
  Init();
  struct TwoPaths t = {0, dir, NULL, path, flags, 0, 0};
  int cls = ClassOfName(path);
  if ((flags & AT_REMOVEDIR) && cls == C_OTHER && InBoard(path)) cls = C_DIR;
  return NameCall((flags & AT_REMOVEDIR) ? F_RMDIR : F_UNLINK, path, cls, DoUnlinkat, &t);
}
int mkdir(const char* path, mode_t mode) {
  Init();
  struct TwoPaths t = {0, 0, NULL, path, 0, 0, mode};
  return NameCall(F_MKDIR, path, InBoard(path) ? C_DIR : C_OTHER, DoMkdir, &t);
}
int mkdirat(int dir, const char* path, mode_t mode) {
  Init();
  struct TwoPaths t = {0, dir, NULL, path, 0, 0, mode};
  return NameCall(F_MKDIR, path, InBoard(path) ? C_DIR : C_OTHER, DoMkdirat, &t);
}
int rmdir(const char* path) {
  Init();
  struct TwoPaths t = {0, 0, NULL, path, 0, 0, 0};
  return NameCall(F_RMDIR, path, InBoard(path) ? C_DIR : C_OTHER, DoRmdir, &t);
}
