/*
 * Data and control run in a fixed order here. TerminalBegin saves the terminal settings, creates
 * the signal pipe and installs the handlers. Only then does it switch to raw input and the
 * alternate screen through Enter. Restore undoes Enter and is shared by TerminalEnd,
 * TerminalResume's counterpart path and every handler; terminalChanged makes it act once per
 * Enter. Handlers report a signal by writing its number as one byte to the pipe, which
 * TerminalNextSignal reads back. TerminalReadKeys reads raw bytes, waits briefly for the rest of
 * an escape sequence, and hands them to DecodeKeys, which carries an unfinished sequence across
 * calls in pending.
 */
#include "tool/lib/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quandor::tool {

namespace {

// Owned by this module: the terminal as it was, and whether we have changed it. The handlers
// read them, so they are set before the handlers are installed and never change afterwards.
struct termios savedTermios;
// Set by Enter and cleared by Restore. TerminalResume tests it to skip re-entering when the
// terminal is still in key mode.
volatile sig_atomic_t terminalChanged = 0;
// Makes a second TerminalBegin return at once, so handlers are not installed twice and
// savedTermios is not overwritten with the raw settings.
volatile sig_atomic_t begun = 0;
// Stays -1 until pipe2 succeeds; Notify and TerminalNextSignal check for that.
int signalPipe[2] = {-1, -1};

constexpr char kEnter[] = "\033[?1049h\033[?25l\033[H\033[2J";  // alternate screen, no cursor
constexpr char kLeave[] = "\033[?25h\033[?1049l";               // cursor back, normal screen

constexpr int kQuitSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

// Retries interrupted and partial writes until all n bytes are out; any other failure or a
// zero-byte write gives up with no report.
void WriteAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    const ssize_t w = write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    p += w, n -= static_cast<size_t>(w);
  }
}

// Async-signal-safe: tcsetattr and write only.
void Restore() {
  if (!terminalChanged) return;
  // Cleared first, so a nested call made while the restore is in progress returns at once.
  terminalChanged = 0;
  WriteAll(STDOUT_FILENO, kLeave, sizeof kLeave - 1);
  tcsetattr(STDIN_FILENO, TCSANOW, &savedTermios);
}

bool Enter() {
  struct termios raw = savedTermios;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
  // IXON off lets Ctrl+S and Ctrl+Q through as keys; ICRNL off delivers Return as a carriage
  // return.
  raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL);
  // read blocks until at least one byte arrives, with no inter-byte timer.
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) return false;
  // Set only after tcsetattr succeeded, so Restore never undoes a change that did not happen.
  terminalChanged = 1;
  WriteAll(STDOUT_FILENO, kEnter, sizeof kEnter - 1);
  return true;
}

void Notify(int sig) {
  const unsigned char byte = static_cast<unsigned char>(sig);
  const int saved = errno;
  // The pipe is non-blocking, so when it is full the byte is dropped rather than blocking the
  // handler.
  if (signalPipe[1] >= 0) (void)!write(signalPipe[1], &byte, 1);
  errno = saved;
}

volatile sig_atomic_t quitSignals = 0;

void OnQuit(int sig) {
  const int saved = errno;
  Restore();
  // A second request while the main loop is still winding down ends the process at once.
  if (quitSignals) {
    // sig is blocked while its own handler runs, so the raised signal is delivered when this
    // handler returns, and its default action ends the process.
    signal(sig, SIG_DFL);
    raise(sig);
  }
  quitSignals = 1;
  Notify(sig);
  errno = saved;
}

void OnStop(int) {
  const int saved = errno;
  Restore();
  // Stop for real with the default action; we continue here on SIGCONT.
  signal(SIGTSTP, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTSTP);
  // The handler's mask blocks SIGTSTP while it runs; without unblocking it, the raise would stay
  // pending and the process would not stop.
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(SIGTSTP);
  // Runs only after SIGCONT has resumed the process, and puts the handler back for the next stop.
  struct sigaction sa {};
  sa.sa_handler = OnStop;
  sigaction(SIGTSTP, &sa, nullptr);
  Notify(SIGCONT);
  errno = saved;
}

void OnNotify(int sig) {
  Notify(sig);
}

void OnCrash(int sig) {
  Restore();
  signal(sig, SIG_DFL);
  // Re-raising under the default action ends the process as the crash would have, with the
  // terminal already restored.
  raise(sig);
}

void Install(int sig, void (*handler)(int), bool onlyIfDefault) {
  struct sigaction old {};
  if (sigaction(sig, nullptr, &old) != 0) return;
  if (old.sa_handler == SIG_IGN) return;  // started ignoring it: stays ignored
  if (onlyIfDefault && (old.sa_flags & SA_SIGINFO || old.sa_handler != SIG_DFL)) return;
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  // Quit signals and SIGTSTP are blocked during any handler, so one handler's Restore and pipe
  // write are not cut into by another's.
  for (int s : kQuitSignals) sigaddset(&sa.sa_mask, s);
  sigaddset(&sa.sa_mask, SIGTSTP);
  // Crash handlers reset to the default on entry, so a fault inside OnCrash ends the process; the
  // others restart interrupted system calls.
  sa.sa_flags = handler == OnCrash ? SA_RESETHAND : SA_RESTART;
  sigaction(sig, &sa, nullptr);
}

}  // namespace

bool TerminalBegin() {
  if (begun) return true;
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) return false;
  if (tcgetattr(STDIN_FILENO, &savedTermios) != 0) return false;
  // Non-blocking so handlers cannot block on it and an empty read returns at once; close-on-exec
  // keeps it out of started programs.
  if (pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  for (int s : kQuitSignals) Install(s, OnQuit, false);
  Install(SIGTSTP, OnStop, false);
  Install(SIGCONT, OnNotify, false);
  Install(SIGWINCH, OnNotify, false);
  // A sanitizer or debugger that watches crashes keeps them; otherwise we restore first.
  for (int s : kCrashSignals) Install(s, OnCrash, true);
  begun = 1;
  // The handlers are already in place, so any signal from here on restores the terminal.
  if (!Enter()) {
    TerminalEnd();
    return false;
  }
  return true;
}

void TerminalEnd() {
  Restore();
}

bool TerminalResume() {
  if (terminalChanged) return true;
  // The terminal's foreground group equals ours only when we are in the foreground.
  if (tcgetpgrp(STDIN_FILENO) != getpgrp()) return false;
  return Enter();
}

int TerminalSignalFd() {
  return signalPipe[0];
}

int TerminalNextSignal() {
  unsigned char byte = 0;
  if (signalPipe[0] < 0) return 0;
  return read(signalPipe[0], &byte, 1) == 1 ? byte : 0;
}

int TerminalColumns() {
  struct winsize ws {};
  // A width of 0 counts as unknown.
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
  return 80;
}

int TerminalRows() {
  struct winsize ws {};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0) return ws.ws_row;
  return 0;
}

std::vector<int> DecodeKeys(std::string& pending, const std::string& bytes, bool flush) {
  std::vector<int> keys;
  std::string in = pending + bytes;
  pending.clear();
  size_t i = 0;
  while (i < in.size()) {
    const unsigned char c = static_cast<unsigned char>(in[i]);
    if (c != 27) {
      keys.push_back(c);
      ++i;
      continue;
    }
    // ESC [ A or ESC O A (either cursor-key mode), possibly with parameters (ESC [ 1 ; 2 C).
    if (i + 1 >= in.size()) {
      if (flush) {
        keys.push_back(kKeyEscape);
        ++i;
      } else {
        pending = in.substr(i);
      }
      break;
    }
    const char intro = in[i + 1];
    if (intro != '[' && intro != 'O') {
      keys.push_back(kKeyEscape);
      ++i;
      continue;
    }
    size_t j = i + 2;
    while (j < in.size() && ((in[j] >= '0' && in[j] <= '9') || in[j] == ';')) ++j;
    if (j >= in.size()) {
      if (flush) {
        keys.push_back(kKeyEscape);
        // With flush, an unfinished sequence such as ESC [ 1 becomes a single Escape and its other
        // bytes are dropped.
        i = in.size();
      } else {
        pending = in.substr(i);
      }
      break;
    }
    switch (in[j]) {
      case 'A':
        keys.push_back(kKeyUp);
        break;
      case 'B':
        keys.push_back(kKeyDown);
        break;
      case 'C':
        keys.push_back(kKeyRight);
        break;
      case 'D':
        keys.push_back(kKeyLeft);
        break;
      default:
        break;  // other function keys do nothing
    }
    // Skips the final byte too: ESC [ 1 ; 2 C yields one kKeyRight, and an unknown final such as ~
    // yields nothing.
    i = j + 1;
  }
  return keys;
}

bool TerminalReadKeys(std::string& pending, std::vector<int>& keys) {
  char buffer[256];
  const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
  if (n == 0) return false;
  // An interrupted or would-block read is not end of input.
  if (n < 0) return errno == EINTR || errno == EAGAIN;
  std::string bytes(buffer, static_cast<size_t>(n));
  // The rest of an escape sequence follows at once; a lone Escape does not.
  std::string probe = pending + bytes;
  bool flush = false;
  if (!probe.empty() && probe.find('\033') != std::string::npos) {
    struct pollfd p {
      STDIN_FILENO, POLLIN, 0
    };
    const size_t esc = probe.rfind('\033');
    // Only the last ESC is tested: it is incomplete when it ends the input, has one byte after it,
    // or has only digits and semicolons after its introducer.
    const bool incomplete = esc + 1 == probe.size() || esc + 2 == probe.size() ||
                            probe.find_first_not_of("0123456789;", esc + 2) == std::string::npos;
    if (incomplete) {
      // Waits up to 50 ms for the rest; when nothing comes, the sequence is a lone Escape and is
      // flushed.
      if (poll(&p, 1, 50) > 0) {
        const ssize_t m = read(STDIN_FILENO, buffer, sizeof buffer);
        if (m > 0) bytes.append(buffer, static_cast<size_t>(m));
      } else {
        flush = true;
      }
    }
  }
  const std::vector<int> decoded = DecodeKeys(pending, bytes, flush);
  keys.insert(keys.end(), decoded.begin(), decoded.end());
  return true;
}

void TerminalWrite(const std::string& text) {
  WriteAll(STDOUT_FILENO, text.data(), text.size());
}

}  // namespace quandor::tool
