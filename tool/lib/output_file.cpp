#include "tool/lib/output_file.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace quandor::tool {

namespace {

// The signal handler's list of partial files to remove. A thread changes the list, and
// creates, renames or removes a listed file, only while it holds the list (ListGuard). The
// handler takes the list for good before it removes the files, so no thread can create or
// rename a partial file behind its back while the process ends.
constexpr int kPartialSlots = 64 * 8;  // render -j 64 --stems keeps 8 open per job
char partialNames[kPartialSlots][PATH_MAX];
bool partialUsed[kPartialSlots];
std::mutex listMutex;             // between threads
std::atomic<int> listHolder{0};   // 0 free, 1 a thread holds the list, 2 the handler took it
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler takes the list");

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

void SleepAMoment() {
  const timespec moment{0, 1000000};
  nanosleep(&moment, nullptr);
}

// Blocks the three signals for the lifetime of the object, so that the lists change whole.
struct SignalGuard {
  sigset_t old;
  SignalGuard() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : kSignals) sigaddset(&set, s);
    pthread_sigmask(SIG_BLOCK, &set, &old);
  }
  ~SignalGuard() { pthread_sigmask(SIG_SETMASK, &old, nullptr); }
};

// Holds the list. The signals are blocked first, so the handler never waits for the thread it
// interrupted; nothing allocates while the list is held, since the handler may have
// interrupted another thread inside the allocator.
struct ListGuard {
  SignalGuard signals;
  std::lock_guard<std::mutex> hold{listMutex};
  ListGuard() {
    int expected = 0;
    while (!listHolder.compare_exchange_strong(expected, 1, std::memory_order_acquire)) {
      expected = 0;
      SleepAMoment();  // the handler has it: the process is ending
    }
  }
  ~ListGuard() { listHolder.store(0, std::memory_order_release); }
};

void OnSignal(int sig) {
  const int saved = errno;
  int expected = 0;
  while (!listHolder.compare_exchange_weak(expected, 2, std::memory_order_acquire)) {
    if (expected == 2) {  // another thread's handler is removing them and ends the process
      for (;;) SleepAMoment();
    }
    expected = 0;
    SleepAMoment();  // a thread is changing the list or its files
  }
  for (int i = 0; i < kPartialSlots; ++i)
    if (partialUsed[i]) unlink(partialNames[i]);
  // Die of the signal itself, as the shell expects: it is blocked inside its handler, so the
  // raise takes effect when the handler returns.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(sig, &dfl, nullptr);
  raise(sig);
  errno = saved;
}

// Lists path; the caller holds the list. -1 when the list is full.
int AddPartial(const std::string& path) {
  if (path.size() >= PATH_MAX) return -1;
  for (int i = 0; i < kPartialSlots; ++i) {
    if (partialUsed[i]) continue;
    std::memcpy(partialNames[i], path.c_str(), path.size() + 1);
    partialUsed[i] = true;
    return i;
  }
  return -1;
}

std::string Errno(int e) {
  return std::strerror(e);
}

// The descriptor a path names by itself (/dev/stdout, /dev/fd/N, /proc/self/fd/N), or -1.
int NamedDescriptor(const std::string& path) {
  if (path == "/dev/stdout") return 1;
  if (path == "/dev/stderr") return 2;
  std::string digits;
  const std::string own = "/proc/" + std::to_string(getpid()) + "/fd/";
  for (const char* prefix : {"/dev/fd/", "/proc/self/fd/", "/proc/thread-self/fd/"})
    if (path.rfind(prefix, 0) == 0) digits = path.substr(std::strlen(prefix));
  if (digits.empty() && path.rfind(own, 0) == 0) digits = path.substr(own.size());
  if (digits.empty() || digits.size() > 6 || digits.find_first_not_of("0123456789") != digits.npos)
    return -1;
  return std::atoi(digits.c_str());
}

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

// A descriptor is used for seeking only when it is a file or block device positioned at its
// start: libsndfile and our headers address bytes from the beginning of the output.
bool CanSeek(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISBLK(st.st_mode))) return false;
  const int flags = fcntl(fd, F_GETFL);
  return flags >= 0 && !(flags & O_APPEND) && lseek(fd, 0, SEEK_CUR) == 0;
}

bool OpenDirect(OutputFile& out, int fd) {
  out.direct = true;
  out.outFd = out.fd = fd;
  out.seekable = CanSeek(fd);
  return true;
}

// Creates or takes over target.partial, locked so that two runs never share one; a partial
// file nobody holds was left by a run that was killed.
bool OpenPartial(OutputFile& out, std::string& error) {
  out.partialPath = out.target + ".partial";
  const auto unlist = [&out] {
    ListGuard list;
    if (out.slot >= 0) partialUsed[out.slot] = false;
    out.slot = -1;
  };
  for (int attempt = 0; attempt < 8; ++attempt) {
    bool existed = false;
    bool full = false;
    int fd = -1, openError = 0;
    {
      // A new partial file is listed as it is created, so no signal can miss it.
      ListGuard list;
      fd = open(out.partialPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                0600);
      openError = errno;
      if (fd >= 0) {
        out.slot = AddPartial(out.partialPath);
        if (out.slot < 0) {
          unlink(out.partialPath.c_str());
          close(fd);
          fd = -1, full = true;
        }
      }
    }
    if (full) {
      error = "too many outputs open at once";
      return false;
    }
    if (fd < 0 && openError == EEXIST) {
      existed = true;
      fd = open(out.partialPath.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
      if (fd < 0 && errno == ENOENT) continue;  // its writer just finished
      openError = errno;
    }
    if (fd < 0) {
      error = Errno(openError);
      return false;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      unlist();  // another run holds it: not ours to remove
      close(fd);
      error = "another run is writing it (" + out.partialPath + ")";
      return false;
    }
    // The holder may have renamed it into place between our open and our lock.
    struct stat held, named;
    if (fstat(fd, &held) != 0 || stat(out.partialPath.c_str(), &named) != 0 ||
        held.st_dev != named.st_dev || held.st_ino != named.st_ino || !S_ISREG(held.st_mode)) {
      unlist();
      close(fd);
      continue;
    }
    if (existed) {
      {
        ListGuard list;
        out.slot = AddPartial(out.partialPath);
      }
      if (out.slot < 0) {
        close(fd);
        error = "too many outputs open at once";
        return false;
      }
      out.leftover = true;
      std::fprintf(stderr, "quandor-tool: %s: left by an interrupted run; replacing it\n",
                   out.partialPath.c_str());
      if (ftruncate(fd, 0) != 0) {
        error = Errno(errno);
        out.fd = fd;
        DiscardOutput(out);
        return false;
      }
    }
    out.fd = fd;
    out.seekable = true;
    return true;
  }
  error = "cannot create " + out.partialPath + ": it keeps changing";
  return false;
}

}  // namespace

bool OpenOutput(const std::string& path, OutputFile& out, std::string& error) {
  out = OutputFile{};
  out.path = out.target = path;
  if (path == "-") {
    const int fd = fcntl(1, F_DUPFD_CLOEXEC, 3);
    if (fd < 0) {
      error = Errno(errno);
      return false;
    }
    return OpenDirect(out, fd);
  }
  // Follow symbolic links to the file that gets the content, stopping at the names of open
  // descriptors (their links in /proc name pipes and sockets, not paths).
  for (int hops = 0;; ++hops) {
    const int named = NamedDescriptor(out.target);
    if (named >= 0) {
      const int fd = fcntl(named, F_DUPFD_CLOEXEC, 3);
      if (fd < 0) {
        error = Errno(errno);
        return false;
      }
      return OpenDirect(out, fd);
    }
    struct stat st;
    if (lstat(out.target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
    if (hops == 40) {
      error = Errno(ELOOP);
      return false;
    }
    std::vector<char> link(PATH_MAX + 1);
    const ssize_t n = readlink(out.target.c_str(), link.data(), PATH_MAX);
    if (n <= 0) {
      error = Errno(errno);
      return false;
    }
    const std::string to(link.data(), static_cast<size_t>(n));
    out.target = to[0] == '/' ? to : DirectoryOf(out.target) + to;
  }
  struct stat st;
  if (stat(out.target.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      error = Errno(EISDIR);
      return false;
    }
    if (!S_ISREG(st.st_mode)) {
      const int fd = open(out.target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
      if (fd < 0) {
        error = Errno(errno);
        return false;
      }
      return OpenDirect(out, fd);
    }
    // Writing beside a file we may not write would replace it all the same: refuse as a
    // plain open would.
    if (access(out.target.c_str(), W_OK) != 0) {
      error = Errno(errno);
      return false;
    }
    out.replacing = true;
    out.keepMode = st.st_mode & 07777;
    out.keepUid = st.st_uid;
    out.keepGid = st.st_gid;
  } else if (errno != ENOENT) {
    error = Errno(errno);
    return false;
  }
  return OpenPartial(out, error);
}

bool RequireSeekable(OutputFile& out, std::string& error) {
  if (out.seekable) return true;
  const char* dir = std::getenv("TMPDIR");
  std::string base = dir && *dir ? dir : "/tmp";
  int fd = open(base.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) {  // file systems without unnamed files
    std::string pattern = base + "/quandor-spool-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0) unlink(name.data());
  }
  if (fd < 0) {
    error = "cannot make a temporary file in " + base + ": " + Errno(errno);
    return false;
  }
  out.fd = fd;
  out.spooled = true;
  out.seekable = true;
  return true;
}

bool WriteOutput(OutputFile& out, const void* data, size_t size, std::string& error) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = write(out.fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = Errno(n == 0 ? ENOSPC : errno);
      return false;
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool CommitOutput(OutputFile& out, std::string& error) {
  if (out.direct) {
    bool ok = true;
    if (out.spooled) {
      std::vector<char> buffer(1 << 16);
      ok = lseek(out.fd, 0, SEEK_SET) == 0;
      if (!ok) error = Errno(errno);
      const int spool = out.fd;
      out.fd = out.outFd;
      while (ok) {
        const ssize_t n = read(spool, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) error = Errno(errno), ok = false;
        if (n <= 0) break;
        ok = WriteOutput(out, buffer.data(), static_cast<size_t>(n), error);
      }
      close(spool);
      out.spooled = false;
    }
    // close reports the errors of file systems that write late (NFS, full disks).
    if (close(out.outFd) != 0 && ok && errno != EINTR) error = Errno(errno), ok = false;
    out.fd = out.outFd = -1;
    return ok;
  }
  if (out.fd < 0) {
    error = "nothing to commit";
    return false;
  }
  // The old content must survive a crash right after the rename: the new one is on disk first.
  if (fsync(out.fd) != 0 && errno != EINVAL) {
    error = Errno(errno);
    DiscardOutput(out);
    return false;
  }
  mode_t mode = out.keepMode;
  if (out.replacing) {
    if (geteuid() == 0 && fchown(out.fd, out.keepUid, out.keepGid) != 0) {
      // root on a file system without owners: the bits below still apply
    }
  } else {
    const mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;  // what a plain create gives
  }
  if (fchmod(out.fd, mode) != 0) {
    error = Errno(errno);
    DiscardOutput(out);
    return false;
  }
  int renameError = 0;
  {
    ListGuard list;
    if (rename(out.partialPath.c_str(), out.target.c_str()) != 0) {
      renameError = errno;
    } else {
      partialUsed[out.slot] = false;
      out.slot = -1;
    }
  }
  if (renameError == 0) out.partialPath.clear();
  if (!out.partialPath.empty()) {
    error = Errno(renameError);
    DiscardOutput(out);
    return false;
  }
  close(out.fd);  // releases the lock after the rename, so nobody takes the file in between
  out.fd = -1;
  return true;
}

void DiscardOutput(OutputFile& out) {
  if (out.spooled && out.fd >= 0) close(out.fd);
  out.spooled = false;
  if (out.direct) {
    if (out.outFd >= 0) close(out.outFd);
    out.fd = out.outFd = -1;
    return;
  }
  if (!out.partialPath.empty()) {
    {
      ListGuard list;
      unlink(out.partialPath.c_str());
      if (out.slot >= 0) partialUsed[out.slot] = false;
      out.slot = -1;
    }
    out.partialPath.clear();
  }
  if (out.fd >= 0) close(out.fd);
  out.fd = -1;
}

bool WriteOutputBytes(const std::string& path, const uint8_t* data, size_t size,
                      std::string& error) {
  OutputFile out;
  if (!OpenOutput(path, out, error)) return false;
  if (!WriteOutput(out, data, size, error)) {
    DiscardOutput(out);
    return false;
  }
  return CommitOutput(out, error);
}

std::string SameFileAsInput(const std::string& out, const std::vector<std::string>& inputs) {
  struct stat o;
  if (out == "-" || stat(out.c_str(), &o) != 0 || !S_ISREG(o.st_mode)) return "";
  for (const std::string& in : inputs) {
    struct stat i;
    if (in == "-" || stat(in.c_str(), &i) != 0) continue;
    if (i.st_dev == o.st_dev && i.st_ino == o.st_ino)
      return "is the input " + in + " itself; nothing written";
  }
  return "";
}

void InstallOutputSignalHandlers() {
  for (int s : kSignals) {
    struct sigaction old {};
    if (sigaction(s, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    for (int other : kSignals) sigaddset(&sa.sa_mask, other);
    sigaction(s, &sa, nullptr);
  }
}

}  // namespace quandor::tool
