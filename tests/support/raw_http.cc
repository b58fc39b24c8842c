/*
 * Gives tests a bare TCP client on the loopback interface, a reader for the answers it collects,
 * and probes of the server process through /proc and ss. Raw writes bytes unchecked and gathers
 * whatever comes back until a deadline, a close or a caller's condition. Replies cuts such a
 * buffer into answers, and ReadReplies joins the two by using the parser as the condition for
 * stopping.
 */
#include "support/raw_http.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace tolvik_test {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

Raw::Raw(int port) : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  // Bounds each blocked send to five seconds. When a server stops reading and the socket buffers
  // fill, Send then returns false instead of hanging the test.
  timeval limit = {5, 0};
  setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

Raw::~Raw() { close(fd_); }

bool Raw::Send(std::string_view bytes) {
  while (!bytes.empty()) {
    // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a closed peer into
    // an error return, where SIGPIPE would kill the test binary.
    const ssize_t n = send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Counts whole blocks only, so the result can pass total by less than one block, and a block cut
// short adds nothing. With a start of 100 bytes, a one-byte pattern and a total of 100 KiB, two 64
// KiB blocks go out and 131172 is returned. pattern must not be empty, or the block never grows.
size_t Raw::Flood(const std::string& start, const std::string& pattern, size_t total) {
  if (!Send(start)) return 0;
  std::string block;
  while (block.size() < 64 * kKiB) block += pattern;
  size_t sent = start.size();
  while (sent < total && Send(block)) sent += block.size();
  return sent;
}

std::string Raw::ReadAll(milliseconds wait, const std::function<bool(const std::string&)>& done) {
  std::string all;
  const Clock::time_point end = Clock::now() + wait;
  for (;;) {
    // The time left is worked out anew on each pass, so a server that trickles bytes cannot
    // stretch the wait.
    const auto left = std::chrono::duration_cast<milliseconds>(end - Clock::now()).count();
    pollfd p = {fd_, POLLIN, 0};
    if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) break;
    char buffer[16384];
    const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
    // A reset counts as a close just as an orderly end does; running out of time leaves closed_ as
    // it was.
    if (n <= 0) {
      closed_ = true;
      break;
    }
    all.append(buffer, static_cast<size_t>(n));
    if (done && done(all)) break;
  }
  return all;
}

bool Raw::ClosedWithin(milliseconds wait) {
  ReadAll(wait);
  return closed_;
}

std::vector<Reply> Replies(const std::string& bytes) {
  std::vector<Reply> replies;
  size_t at = 0;
  while (at < bytes.size()) {
    const size_t end = bytes.find("\r\n\r\n", at);
    if (end == std::string::npos || bytes.compare(at, 5, "HTTP/") != 0) break;
    Reply r;
    // The status code starts after the nine characters of "HTTP/1.1 ".
    r.status = std::atoi(bytes.c_str() + at + 9);
    r.head = bytes.substr(at, end - at);
    size_t length = 0;
    const size_t cl = r.head.find("Content-Length: ");
    if (cl != std::string::npos) length = std::stoul(r.head.substr(cl + 16));
    if (end + 4 + length > bytes.size()) break;  // not all of it yet
    r.body = bytes.substr(end + 4, length);
    at = end + 4 + length;
    replies.push_back(std::move(r));
  }
  return replies;
}

std::vector<Reply> ReadReplies(Raw& raw, size_t count) {
  // The whole buffer is parsed again after each read, and an answer whose body is still incomplete
  // is not counted. More than count answers can come back when several arrive together.
  return Replies(raw.ReadAll(milliseconds(5000), [count](const std::string& all) { return Replies(all).size() >= count; }));
}

std::vector<int> Statuses(const std::vector<Reply>& replies) {
  std::vector<int> s;
  for (const Reply& r : replies) s.push_back(r.status);
  return s;
}

// A body of 10 bytes with a chunk of 4 gives chunks of 4, 4 and 2, then the zero chunk. Sizes are
// written in hexadecimal, as chunked coding requires. chunk must be above zero for the loop to
// advance.
std::string Chunked(const std::string& body, size_t chunk) {
  std::string out;
  for (size_t at = 0; at < body.size(); at += chunk) {
    const std::string part = body.substr(at, chunk);
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", part.size());
    out += size + part + "\r\n";
  }
  return out + "0\r\n\r\n";
}

// GCC announces the sanitizers with macros, Clang through __has_feature. That test sits in a
// nested #if because a compiler without it could not parse the call.
bool UnderSanitizer() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  return true;
#else
  return false;
#endif
#else
  return false;
#endif
}

long ProcKiB(pid_t pid, const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  // The name must open the line and end at the colon, so a longer name does not match. stol skips
  // the blanks before the number and stops at the unit.
  for (std::string line; std::getline(in, line);)
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  return -1;
}

long long ProcIo(pid_t pid, const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/io");
  for (std::string line; std::getline(in, line);)
    if (line.rfind(field + ":", 0) == 0) return std::stoll(line.substr(field.size() + 1));
  return -1;
}

std::string Command(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
  }
  return out;
}

std::string ListenBacklog(int port) {
  const std::string listening = Command("ss -ltnH '( sport = :" + std::to_string(port) + " )' 2>/dev/null");
  std::istringstream fields(listening);
  std::string state, received, backlog;
  fields >> state >> received >> backlog;
  // For a listening socket the third column of ss, Send-Q, holds the backlog.
  return backlog;
}

}  // namespace tolvik_test
