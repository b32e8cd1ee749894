#include "ui/server.h"

#include <exception>
#include <memory>
#include <optional>
#include <string>

#include <httplib.h>

#include "project/service/service.h"
#include "ui/bundle.h"
#include "ui/content_negotiation.h"
#include "ui/http_stream.h"
#include "ui/origin_policy.h"
#include "ui/request_framing.h"
#include "ui/run_loop.h"
#include "ui/thread_pool.h"

namespace plivex::ui {
namespace {

// Runs when the request line and headers are in, before any of the body is
// read (the library calls it before routing, and before it sends "100
// Continue" to a client that waits for that): answers every request that is
// refused on its headers.
httplib::Server::HandlerResponse Admit(const httplib::Request& req, httplib::Response& res, int port,
                                       std::size_t max_body) {
  EndHead();
  const Framing framing = FramingOf(req);
  std::optional<ApiResponse> answer = ForeignRequest(req, port);
  const bool trusted = !answer;
  if (!answer) answer = UnreadableBody(req, framing, max_body);
  if (!answer) {
    if (framing.has_body() && !BodyIsRead(req)) LeaveBody(req);
    return httplib::Server::HandlerResponse::Unhandled;
  }
  if (framing.has_body()) LeaveBody(req);
  SetAnswerHeaders(req, res, trusted);
  SendAnswer(TakeAcceptEncoding(req), res, std::move(*answer));
  return httplib::Server::HandlerResponse::Handled;
}

void Handle(const ServerContext& sc, const RouteTable& routes, const Bundle& bundle, const httplib::Request& req,
            std::string body, httplib::Response& res) {
  SetAnswerHeaders(req, res, true);
  const std::string accept_encoding = TakeAcceptEncoding(req);
  if (req.method == "OPTIONS") {
    res.status = 200;
    return;
  }
  std::optional<ApiResponse> answer = Dispatch(routes, sc, req.method, req.target, std::move(body));
  if (!answer) return SendAsset(bundle, accept_encoding, req, res);
  SendAnswer(accept_encoding, res, std::move(*answer));
}

// Answers for the requests the library refuses before any handler runs
// (a body over the limit, an over-long target, a malformed request).
httplib::Server::HandlerResponse LibraryError(const httplib::Request&, httplib::Response& res) {
  if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
  ApiResponse answer;
  switch (res.status) {
    case 413:
      WriteError(answer, 413, "request body too large");
      break;
    case 414:
      WriteError(answer, 414, "request target too long");
      break;
    default:
      WriteError(answer, res.status, "bad request");
      break;
  }
  res.set_content(answer.body, answer.content_type);
  return httplib::Server::HandlerResponse::Handled;
}

}  // namespace

Status Run(const Cancellation& cancel, const ServerContext& given, int port, const RunOptions& options) {
  if (given.dist == nullptr || !given.dist->ReadFile("index.html")) {
    return Fail("opening embedded dist: the application bundle has no index.html");
  }
  // The project's files as the working directory names them.
  ServerContext sc = given;
  std::unique_ptr<project::ProjectService> own_project;
  if (sc.project == nullptr) {
    own_project = std::make_unique<project::ProjectService>(
        project::ServiceOptions{.config = sc.config, .config_path = sc.config_path, .root = ""});
    sc.project = own_project.get();
  }
  const RouteTable routes = ApiRoutes();
  const Bundle bundle(*sc.dist);
  GuiServer server(options.head_deadline);
  server.new_task_queue = [&options] { return NewBoundedPool(options.threads, options.max_waiting_connections); };
  // Bodies are limited as they are read (ReadBody); this is the library's
  // own check of a declared length, which Admit makes first.
  server.set_payload_max_length(options.max_body_bytes);
  // An open connection holds a request thread, so each is served a few
  // requests and then closed: connections waiting in the queue get their
  // turn instead of waiting for a busy client to go away.
  server.set_keep_alive_max_count(5);
  server.set_keep_alive_timeout(2);
  server.set_error_handler(httplib::Server::HandlerWithResponse(LibraryError));
  server.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
    ApiResponse answer;
    WriteError(answer, 500, "internal error");
    res.status = 500;
    res.set_content(answer.body, answer.content_type);
  });
  const std::size_t max_body = options.max_body_bytes;
  server.set_pre_routing_handler([port, max_body](const httplib::Request& req, httplib::Response& res) {
    return Admit(req, res, port, max_body);
  });
  server.set_expect_100_continue_handler([port, max_body](const httplib::Request& req, httplib::Response& res) {
    return Admit(req, res, port, max_body) == httplib::Server::HandlerResponse::Handled ? res.status : 100;
  });
  const httplib::Server::Handler handler = [&](const httplib::Request& req, httplib::Response& res) {
    Handle(sc, routes, bundle, req, "", res);
  };
  const httplib::Server::HandlerWithContentReader body_handler =
      [&](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
        ApiResponse refused;
        std::optional<std::string> body = ReadBody(req, reader, max_body, refused);
        if (!body) {
          SetAnswerHeaders(req, res, true);
          return SendAnswer(TakeAcceptEncoding(req), res, std::move(refused));
        }
        Handle(sc, routes, bundle, req, std::move(*body), res);
      };
  // Any path: the route table above decides, not the library's patterns.
  const std::string any = R"([\s\S]*)";
  server.Get(any, handler).Options(any, handler);
  server.Post(any, body_handler).Put(any, body_handler).Patch(any, body_handler).Delete(any, body_handler);

  for (const std::string& line : EnvPlivexGitignoreWarnings(sc.config_path)) options.notice(line);
  return Serve(server, cancel, port, sc.close_databases, options);
}

}  // namespace plivex::ui
