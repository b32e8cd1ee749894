#include "ui/http_stream.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fmt/format.h>

#include "ui/router.h"

namespace plivex::ui {
namespace {

// The head of a request (its line and headers) may take this many bytes.
// A browser sends a few KiB; the library itself bounds each line but not
// their number, nor a line still waiting for its end.
constexpr std::size_t kMaxHeadBytes = 64 << 10;

// How long a connection is drained after an answer that left the request's
// body unread. Closing a socket with unread data resets the connection,
// which can make the client lose the answer it was sent.
constexpr std::chrono::seconds kDrainTime{1};

using Clock = std::chrono::steady_clock;
using Millis = std::chrono::milliseconds;

// Whether the socket becomes ready for `events` within `timeout`.
bool PollFor(int fd, short events, Millis timeout) {
  const Clock::time_point end = Clock::now() + timeout;
  while (true) {
    pollfd entry{.fd = fd, .events = events, .revents = 0};
    const Millis left = std::max(std::chrono::ceil<Millis>(end - Clock::now()), Millis(0));
    const int ready = ::poll(&entry, 1, static_cast<int>(left.count()));
    if (ready >= 0 || errno != EINTR) return ready > 0;
  }
}

// One accepted connection, read and written by the library through this
// stream instead of its own, which bounds only each single read: here the
// head of every request must arrive within a deadline and kMaxHeadBytes,
// so that a client trickling or flooding it cannot hold a request thread or
// grow memory. One stream serves all the requests of the connection, so
// bytes of a following request read ahead are kept.
class Connection final : public httplib::Stream {
 public:
  enum class Fault { kNone, kSlowHead, kLargeHead };

  Connection(int fd, Millis read_timeout, Millis write_timeout)
      : fd_(fd), read_timeout_(read_timeout), write_timeout_(write_timeout) {}

  bool is_readable() const override { return begin_ < end_ || PollFor(fd_, POLLIN, read_timeout_); }
  bool is_writable() const override { return fault_ == Fault::kNone && PollFor(fd_, POLLOUT, write_timeout_); }

  ssize_t read(char* ptr, std::size_t size) override {
    if (fault_ != Fault::kNone) return -1;
    if (in_head_) {
      if (head_bytes_ >= kMaxHeadBytes) {
        fault_ = Fault::kLargeHead;
        return -1;
      }
      size = std::min(size, kMaxHeadBytes - head_bytes_);
    }
    if (begin_ == end_) {
      Millis wait = read_timeout_;
      if (in_head_) wait = std::min(wait, std::max(std::chrono::ceil<Millis>(head_end_ - Clock::now()), Millis(0)));
      if (!PollFor(fd_, POLLIN, wait)) {
        if (in_head_ && Clock::now() >= head_end_) fault_ = Fault::kSlowHead;
        return -1;
      }
      ssize_t got = 0;
      do {
        got = ::recv(fd_, buffer_, sizeof buffer_, 0);
      } while (got < 0 && errno == EINTR);
      if (got <= 0) return got;
      begin_ = 0;
      end_ = static_cast<std::size_t>(got);
    }
    const std::size_t count = std::min(size, end_ - begin_);
    std::memcpy(ptr, buffer_ + begin_, count);
    begin_ += count;
    if (in_head_) head_bytes_ += count;
    return static_cast<ssize_t>(count);
  }

  ssize_t write(const char* ptr, std::size_t size) override {
    if (!is_writable()) return -1;
    ssize_t sent = 0;
    do {
      sent = ::send(fd_, ptr, size, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    return sent;
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override { Address(::getpeername, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { Address(::getsockname, ip, port); }
  socket_t socket() const override { return fd_; }

  // Whether the first byte of a next request arrives within `idle`.
  bool AwaitRequest(Millis idle) const { return begin_ < end_ || PollFor(fd_, POLLIN, idle); }

  // From here until EndHead the head of a request is read, against the
  // deadline and the size limit.
  void BeginHead(Millis deadline) {
    in_head_ = true;
    head_bytes_ = 0;
    head_end_ = Clock::now() + deadline;
  }
  void EndHead() { in_head_ = false; }

  // The request's body is not read: its bytes must not be taken for the
  // next request, so the connection closes after the answer.
  void LeaveBody() { body_left_ = true; }
  bool body_left() const { return body_left_; }

  Fault fault() const { return fault_; }

  // The answer to a head that came too slowly or grew too large, sent
  // without waiting on the client. A large head's client may still be
  // sending, so the connection is drained before it closes.
  void AnswerFault() {
    const bool slow = fault_ == Fault::kSlowHead;
    ApiResponse answer;
    WriteError(answer, slow ? 408 : 431, slow ? "request headers not received in time" : "request headers too large");
    const std::string text = fmt::format(
        "HTTP/1.1 {} {}\r\nContent-Type: {}\r\nContent-Length: {}\r\nConnection: close\r\n\r\n{}", answer.status,
        slow ? "Request Timeout" : "Request Header Fields Too Large", answer.content_type, answer.body.size(),
        answer.body);
    static_cast<void>(::send(fd_, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT));
    if (!slow) body_left_ = true;
  }

  void Close() {
    if (body_left_) {
      ::shutdown(fd_, SHUT_WR);
      const Clock::time_point end = Clock::now() + kDrainTime;
      while (PollFor(fd_, POLLIN, std::max(std::chrono::ceil<Millis>(end - Clock::now()), Millis(0)))) {
        const ssize_t got = ::recv(fd_, buffer_, sizeof buffer_, 0);
        if (got == 0 || (got < 0 && errno != EINTR)) break;
      }
    }
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
  }

 private:
  void Address(int (*get)(int, sockaddr*, socklen_t*), std::string& ip, int& port) const {
    sockaddr_storage address{};
    socklen_t size = sizeof address;
    char host[NI_MAXHOST];
    char service[NI_MAXSERV];
    if (get(fd_, reinterpret_cast<sockaddr*>(&address), &size) == 0 &&
        ::getnameinfo(reinterpret_cast<sockaddr*>(&address), size, host, sizeof host, service, sizeof service,
                      NI_NUMERICHOST | NI_NUMERICSERV) == 0) {
      ip = host;
      port = std::atoi(service);
    }
  }

  const int fd_;
  const Millis read_timeout_;
  const Millis write_timeout_;
  char buffer_[16 << 10];
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  bool in_head_ = false;
  std::size_t head_bytes_ = 0;
  Clock::time_point head_end_;
  bool body_left_ = false;
  Fault fault_ = Fault::kNone;
};

// The connection whose request this thread handles (EndHead and
// LeaveBodyUnread reach it through here).
thread_local Connection* current_connection = nullptr;

Millis ToMillis(time_t seconds, time_t microseconds) {
  return std::chrono::duration_cast<Millis>(std::chrono::seconds(seconds) + std::chrono::microseconds(microseconds));
}

}  // namespace

bool GuiServer::process_and_close_socket(socket_t sock) {
  // An answer goes out as its head and then its body; with Nagle's
  // algorithm the body of a small answer waits for the client's delayed
  // acknowledgement of the head, some 40 ms.
  const int one = 1;
  ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  Connection connection(sock, ToMillis(read_timeout_sec_, read_timeout_usec_),
                        ToMillis(write_timeout_sec_, write_timeout_usec_));
  current_connection = &connection;
  bool ok = false;
  for (std::size_t left = keep_alive_max_count_; left > 0 && svr_sock_ != INVALID_SOCKET; --left) {
    if (!connection.AwaitRequest(std::chrono::seconds(keep_alive_timeout_sec_))) break;
    connection.BeginHead(head_deadline_);
    bool closed = false;
    ok = process_request(connection, left == 1, closed, nullptr);
    if (connection.fault() != Connection::Fault::kNone) {
      connection.AnswerFault();
      break;
    }
    if (!ok || closed || connection.body_left()) break;
  }
  current_connection = nullptr;
  connection.Close();
  return ok;
}

void EndHead() {
  if (current_connection != nullptr) current_connection->EndHead();
}

void LeaveBodyUnread() {
  if (current_connection != nullptr) current_connection->LeaveBody();
}

}  // namespace plivex::ui
