// Where every writing command of quandor-tool puts its output, without harming what is there:
//
// - "-" and anything that is not a regular file (a character device, a FIFO, a socket,
//   /dev/stdout, /proc/self/fd/N) is written directly and never replaced;
// - a symbolic link is followed and its target is written;
// - a regular file is replaced only when the new content is complete: the content goes to
//   "OUT.partial" beside it, which is renamed over OUT at the end and keeps OUT's permission
//   bits (and owner, for root). The partial file is removed on every way out, SIGINT, SIGTERM
//   and SIGHUP included (the tool then dies of that signal, so the shell sees 128+signal); one
//   left by a kill -9 is locked by nobody, so the next run to the same OUT takes it over;
// - a command that needs to seek (a format that patches its header at the end) asks for it
//   with RequireSeekable: a non-seekable OUT then gets the content spooled to an unnamed
//   temporary file and copied at the end.
//
// Errors are one line in the system's words ("No space left on device"); the caller prints
// them after the path the user gave.
#pragma once
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quandor::tool {

struct OutputFile {
  std::string path;         // as the user gave it, for messages
  std::string target;       // the file written: symbolic links followed
  std::string partialPath;  // "target.partial" while replacing a regular file, else empty
  int fd = -1;              // where the bytes go now: the partial file, OUT itself or the spool
  int outFd = -1;           // OUT itself when written directly
  bool direct = false;      // OUT is not a regular file (or "-"), written in place
  bool seekable = false;    // fd supports lseek and pwrite
  bool spooled = false;     // fd is a spool copied to outFd by CommitOutput
  int slot = -1;            // entry in the signal handler's list of partial files
  mode_t keepMode = 0;      // the replaced file's permission bits
  uid_t keepUid = 0;
  gid_t keepGid = 0;
  bool replacing = false;  // a regular file existed at target
  bool leftover = false;   // a partial file of an interrupted run was taken over
};

// Opens OUT for writing by the rules above. On failure error holds the reason.
bool OpenOutput(const std::string& path, OutputFile& out, std::string& error);

// Makes out.fd seekable, spooling when OUT is not; call before the first write.
bool RequireSeekable(OutputFile& out, std::string& error);

// Writes all bytes at the current position; false with the system's reason.
bool WriteOutput(OutputFile& out, const void* data, size_t size, std::string& error);

// Finishes: copies a spool, flushes, puts a replaced file's mode back and renames the partial
// file over OUT. On failure the partial file is removed and OUT keeps its old content.
bool CommitOutput(OutputFile& out, std::string& error);

// Drops the output: the partial file is removed, a replaced file keeps its old content. Safe
// to call twice and after CommitOutput.
void DiscardOutput(OutputFile& out);

// Writes bytes to path by these rules.
bool WriteOutputBytes(const std::string& path, const uint8_t* data, size_t size,
                      std::string& error);

// One line when out names the same file (device and inode, through any path or link) as one
// of the inputs; "" when it names none. Nothing is opened or created.
std::string SameFileAsInput(const std::string& out, const std::vector<std::string>& inputs);

// Installs the handlers of SIGINT, SIGTERM and SIGHUP that remove the partial files of every
// thread before the tool dies of the signal. A signal the tool was started ignoring stays
// ignored. Outputs may be opened, committed and discarded on several threads at once.
void InstallOutputSignalHandlers();

}  // namespace quandor::tool
