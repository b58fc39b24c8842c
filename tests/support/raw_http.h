// Raw HTTP for the tests that attack a server as hostile clients do: one
// client connection sending whatever bytes a test chooses (floods, trickles,
// pipelined requests, smuggled bodies), the answers that came back read
// apart, and the server's memory and sockets as the system reports them.
// A Raw belongs to one thread at a time.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvik_test {

constexpr size_t kKiB = 1024, kMiB = 1024 * 1024;

// One client connection to 127.0.0.1:port.
class Raw {
 public:
  explicit Raw(int port);
  ~Raw();
  Raw(const Raw&) = delete;
  Raw& operator=(const Raw&) = delete;

  bool connected() const { return connected_; }
  // All of bytes, or false once the server stops taking them.
  bool Send(std::string_view bytes);
  // Sends start, then pattern over and over until total bytes are sent or the
  // server stops taking them; the bytes sent.
  size_t Flood(const std::string& start, const std::string& pattern, size_t total);
  // Everything the server sends until it closes, wait has passed, or what
  // came is done.
  std::string ReadAll(std::chrono::milliseconds wait = std::chrono::milliseconds(5000),
                      const std::function<bool(const std::string&)>& done = nullptr);
  // Whether the server closed within wait (what it sent is dropped).
  bool ClosedWithin(std::chrono::milliseconds wait);
  bool closed() const { return closed_; }

 private:
  int fd_;
  bool connected_ = false;
  bool closed_ = false;
};

struct Reply {
  int status = 0;
  std::string head;  // the status line and the header fields
  std::string body;
};

// The answers in bytes, in order (each with Content-Length).
std::vector<Reply> Replies(const std::string& bytes);
// The first count answers on raw (fewer when it closes first or 5 s pass).
std::vector<Reply> ReadReplies(Raw& raw, size_t count);
std::vector<int> Statuses(const std::vector<Reply>& replies);
// body in chunks of chunk bytes, with the last chunk.
std::string Chunked(const std::string& body, size_t chunk);

// Whether the tests run under AddressSanitizer or ThreadSanitizer, whose
// shadow memory fills the address space that a memory limit bounds.
bool UnderSanitizer();

// A field of /proc/PID/status in KiB (VmHWM, VmRSS, VmSize); -1 when absent.
long ProcKiB(pid_t pid, const std::string& field);
// A counter of /proc/PID/io (rchar: the bytes the process has read); -1
// when absent.
long long ProcIo(pid_t pid, const std::string& field);
// The output of a shell command (ss), or "" when it cannot run.
std::string Command(const std::string& command);
// The listen backlog of the socket listening on port, as ss shows it; "" when
// ss cannot tell.
std::string ListenBacklog(int port);

}  // namespace tolvik_test
