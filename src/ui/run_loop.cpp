#include "ui/run_loop.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>

#include <fmt/format.h>
#include <httplib.h>

#include "base/fs.h"

namespace plivex::ui {
namespace {

constexpr std::string_view kLoopback = "127.0.0.1";

// Binds (and with `listen_too` listens on) a loopback TCP socket at the
// port, as the server would, and closes it again: 0 when that worked, else
// the errno of the failing step.
int ProbeLoopbackPort(int port, bool listen_too) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return errno;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  ::inet_pton(AF_INET, kLoopback.data(), &address.sin_addr);
  const int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  int error = 0;
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      (listen_too && ::listen(fd, 1) != 0)) {
    error = errno;
  }
  ::close(fd);
  return error;
}

Error ListenError(int port) {
  // The library does not say why binding failed; a probe of our own does.
  std::string reason = "cannot listen";
  if (port < 0 || port > 65535) {
    reason = "invalid port";
  } else if (const int error = ProbeLoopbackPort(port, false); error != 0) {
    reason = "bind: " + ErrnoText(error);
  }
  return Error(fmt::format("listen tcp {}:{}: {}", kLoopback, port, reason));
}

}  // namespace

Status Serve(httplib::Server& server, const Cancellation& cancel, int port,
             const std::function<void()>& close_databases, const RunOptions& options) {
  // The library's default also sets SO_REUSEPORT, which lets a second
  // server bind the same port and take a share of its requests.
  server.set_socket_options([](socket_t sock) {
    int one = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  });
  if (!server.bind_to_port(std::string(kLoopback), port)) return Fail(ListenError(port));
  // Binding also listens: from this line on a client that connects is
  // queued until the accept loop takes it, never refused.
  options.notice(fmt::format("Plivex UI running at http://{}:{}\n", kLoopback, port));

  std::atomic<bool> served{false};
  std::thread stopper([&] {
    while (!cancel.WaitFor(std::chrono::milliseconds(100))) {
      if (served) return;
    }
    if (close_databases) close_databases();
    // The server may not have entered its accept loop yet; stop() only
    // takes effect once it has.
    while (!served) {
      server.stop();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  if (options.on_ready) options.on_ready();
  // Returns once listening has stopped and every accepted request has been
  // answered (the pool's shutdown joins its threads).
  const bool ok = server.listen_after_bind();
  served = true;
  stopper.join();
  if (cancel.cancelled()) return {};
  if (!ok) return Fail(fmt::format("serving on {}:{} failed", kLoopback, port));
  return {};
}

int FindAvailablePort(int start) {
  for (int port = std::max(start, 0); port <= start + 9 && port <= 65535; ++port) {
    if (ProbeLoopbackPort(port, true) == 0) return port;
  }
  return start;
}

}  // namespace plivex::ui
