// The terminal of `quandor-tool play`: keys one at a time without echo, a status display on
// the alternate screen redrawn in place, and the terminal put back as it was on every way out:
// a normal end, SIGINT, SIGTERM, SIGHUP, SIGQUIT, a crash signal, and around SIGTSTP/SIGCONT.
//
// Signals are turned into bytes on a pipe (TerminalSignalFd) for the main loop; the handlers
// themselves only restore the terminal (tcsetattr and write are safe there) so that it is sane
// even if the main loop never gets to run again.
#pragma once
#include <string>
#include <vector>

namespace quandor::tool {

enum Key {
  kKeyNone = 0,
  kKeyEscape = 27,
  kKeyLeft = 256,
  kKeyRight,
  kKeyUp,
  kKeyDown,
};

// Saves the terminal's settings, turns off canonical input and echo (signals from the keyboard
// stay on, so Ctrl+C and Ctrl+Z work as everywhere), switches to the alternate screen, hides
// the cursor and installs the signal handlers. False when input or output is not a terminal.
bool TerminalBegin();

// Puts everything back; safe to call more than once and when TerminalBegin failed.
void TerminalEnd();

// Back into key mode after a stop (SIGCONT): only when we are in the foreground again, since
// changing the terminal from the background stops the process. True when done.
bool TerminalResume();

// The read end of the signal pipe: readable when a signal has arrived.
int TerminalSignalFd();
// The next signal that arrived (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGWINCH, SIGCONT), 0 when
// none is waiting.
int TerminalNextSignal();

// Columns of the terminal (80 when it cannot tell).
int TerminalColumns();
// Rows of the terminal (0 when it cannot tell).
int TerminalRows();

// Decodes the bytes read from the terminal into keys (characters as themselves, arrows as
// kKeyLeft..kKeyDown, a lone Escape as kKeyEscape). pending keeps an incomplete escape
// sequence for the next call; with flush, an incomplete sequence counts as Escape.
std::vector<int> DecodeKeys(std::string& pending, const std::string& bytes, bool flush);

// Reads what the keyboard has sent so far (standard input must be readable) into keys.
// Returns false at end of input.
bool TerminalReadKeys(std::string& pending, std::vector<int>& keys);

// Writes the whole text to standard output.
void TerminalWrite(const std::string& text);

}  // namespace quandor::tool
