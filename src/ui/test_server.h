#pragma once

// A real server for the tests: started on a free loopback port in a
// project directory (which becomes the working directory while it runs),
// spoken to over HTTP, stopped by cancellation.

#include <unistd.h>

#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>

#include "base/signals.h"
#include "embedded/ui_test_dist.h"
#include "project/load.h"
#include "ui/server.h"

namespace plivex::ui {

struct Reply {
  int status = 0;
  std::string body;
  std::string content_type;
  httplib::Headers headers;

  std::string Header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? "" : it->second;
  }
};

class TestServer {
 public:
  // `dir` holds the project; `config_path` is relative to it.
  // `prepare` may complete the context (a database registry, say) before
  // the server starts.
  explicit TestServer(const std::string& dir, std::string config_path = "plivex.yaml", RunOptions options = {},
                      const std::function<void(ServerContext&)>& prepare = {}) {
    char previous[4096];
    previous_dir_ = ::getcwd(previous, sizeof previous) != nullptr ? previous : "";
    EXPECT_EQ(::chdir(dir.c_str()), 0);
    Result<config::PlivexConfig> config = project::LoadConfig(config_path);
    EXPECT_TRUE(config.has_value()) << (config ? "" : config.error().message());
    context_.config = config ? std::move(*config) : config::PlivexConfig{};
    context_.config_path = std::move(config_path);
    context_.dist = &embedded::ui_test_dist();
    if (prepare) prepare(context_);
    cancel_ = Cancellation::Create().value();
    port_ = FindAvailablePort(20000 + static_cast<int>(::getpid() % 20000));
    std::promise<void> ready;
    std::future<void> started = ready.get_future();
    options.notice = [this](std::string_view line) {
      std::lock_guard lock(mutex_);
      notices_.emplace_back(line);
    };
    options.on_ready = [&ready] { ready.set_value(); };
    thread_ = std::thread([this, options] { result_ = Run(*cancel_, context_, port_, options); });
    EXPECT_EQ(started.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  }

  ~TestServer() {
    cancel_->Cancel();
    thread_.join();
    EXPECT_TRUE(result_.has_value()) << (result_ ? "" : result_.error().message());
    EXPECT_EQ(::chdir(previous_dir_.c_str()), 0);
  }

  int port() const { return port_; }
  const ServerContext& context() const { return context_; }

  std::vector<std::string> notices() const {
    std::lock_guard lock(mutex_);
    return notices_;
  }

  // One request with the raw target as given; the Host header names the
  // server unless `headers` sets one. A compressed answer is decompressed
  // unless `decompress` is false.
  Reply Send(const std::string& method, const std::string& target, const std::string& body = "",
             httplib::Headers headers = {}, bool decompress = true) const {
    httplib::Client client("127.0.0.1", port_);
    // An answer may take as long as the console's statement limit (30 s):
    // a text of many rows is read to its end on a loaded machine, and the
    // client's own 5 s would fail a request the server still answers.
    client.set_read_timeout(std::chrono::seconds(45));
    client.set_url_encode(false);
    client.set_decompress(decompress);
    httplib::Request request;
    request.method = method;
    request.path = target;
    request.headers = std::move(headers);
    request.body = body;
    if (!body.empty() && !request.has_header("Content-Type")) request.set_header("Content-Type", "application/json");
    httplib::Result result = client.send(request);
    if (!result) {
      ADD_FAILURE() << method << " " << target << ": " << httplib::to_string(result.error());
      return {};
    }
    return {.status = result->status,
            .body = result->body,
            .content_type = result->get_header_value("Content-Type"),
            .headers = result->headers};
  }

  Reply Get(const std::string& target) const { return Send("GET", target); }

 private:
  ServerContext context_;
  std::shared_ptr<Cancellation> cancel_;
  int port_ = 0;
  std::thread thread_;
  Status result_;
  std::string previous_dir_;
  mutable std::mutex mutex_;
  std::vector<std::string> notices_;
};

}  // namespace plivex::ui
