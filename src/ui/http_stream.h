#pragma once

#include <chrono>

#include <httplib.h>

namespace plivex::ui {

// cpp-httplib's server with connections read and written through a stream
// of ours (http_stream.cpp), which holds the head of every request (its line
// and headers) to a deadline and a size limit; otherwise the library's own
// loop: up to the keep-alive count of requests on one connection, each
// waited for as long as the keep-alive time-out allows.
class GuiServer final : public httplib::Server {
 public:
  explicit GuiServer(std::chrono::milliseconds head_deadline) : head_deadline_(head_deadline) {}

 private:
  bool process_and_close_socket(socket_t sock) override;

  const std::chrono::milliseconds head_deadline_;
};

// The library hands its handlers only the request; they reach the
// connection of the request this thread handles through these two (which do
// nothing on a thread without one).
//
// The request's head has been read: its deadline and size limit end here.
void EndHead();
// The request's body is not read: its bytes must not be taken for the next
// request, so the connection closes after the answer.
void LeaveBodyUnread();

}  // namespace plivex::ui
