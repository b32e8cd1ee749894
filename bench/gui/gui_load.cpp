// A load client for a running `plivex gui`:
//
//   plivex_gui_load latency PORT TARGET RUNS [FILE]
//       GET TARGET RUNS times on one connection, after one untimed request;
//       prints the median, lowest and highest milliseconds and the body
//       size. With FILE, a line is appended to that file before each timed
//       request, so that every request finds one schema file changed.
//       TARGET may hold "{first}", the name of the list's first schema.
//   plivex_gui_load clients PORT CLIENTS REQUESTS
//       CLIENTS threads, each a keep-alive client, send REQUESTS requests in
//       all (settings, one schema, the list, the ER data of one schema, the
//       history, an unknown schema, the application page, in turn); prints
//       the wall time, the requests per second and the failures (a request
//       that got no answer, or an answer other than the one expected)
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <httplib.h>

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The name of the first schema of the list; "" when there is none.
std::string FirstSchema(int port) {
  httplib::Client lister("127.0.0.1", port);
  lister.set_read_timeout(60, 0);
  httplib::Result list = lister.Get("/api/schemas");
  const std::string key = R"("name":")";
  const std::size_t at = list ? list->body.find(key) : std::string::npos;
  if (at == std::string::npos) return "";
  return list->body.substr(at + key.size(), list->body.find('"', at + key.size()) - at - key.size());
}

int Latency(int port, std::string target, int runs, const std::string& touch) {
  if (const std::size_t at = target.find("{first}"); at != std::string::npos) {
    const std::string name = FirstSchema(port);
    if (name.empty()) {
      std::fprintf(stderr, "GET /api/schemas gave no schema\n");
      return 1;
    }
    target.replace(at, 7, name);
  }
  httplib::Client client("127.0.0.1", port);
  client.set_keep_alive(true);
  client.set_read_timeout(60, 0);
  std::vector<double> times;
  std::size_t size = 0;
  for (int i = -1; i < runs; ++i) {
    if (i >= 0 && !touch.empty()) std::ofstream(touch, std::ios::app) << "# touched\n";
    const auto start = Clock::now();
    httplib::Result result = client.Get(target);
    if (i >= 0) times.push_back(Ms(Clock::now() - start));
    if (!result || result->status != 200) {
      std::fprintf(stderr, "GET %s failed\n", target.c_str());
      return 1;
    }
    size = result->body.size();
  }
  std::sort(times.begin(), times.end());
  fmt::print("{}{} median_ms={:.1f} min_ms={:.1f} max_ms={:.1f} bytes={}\n", target, touch.empty() ? "" : " (a file changed)",
             times[times.size() / 2], times.front(), times.back(), size);
  return 0;
}

int Clients(int port, int clients, int requests) {
  struct Probe {
    std::string target;
    int status;
  };
  // One schema of the project, the first of the list.
  const std::string name = FirstSchema(port);
  if (name.empty()) {
    std::fprintf(stderr, "GET /api/schemas gave no schema\n");
    return 1;
  }
  const Probe kProbes[] = {
      {"/api/config", 200},    {"/api/schemas/" + name, 200}, {"/api/schemas", 200}, {"/api/er/" + name, 200},
      {"/api/history", 200},   {"/api/schemas/Nope", 404},    {"/", 200},
  };
  std::atomic<int> next{0};
  std::atomic<int> failures{0};
  std::atomic<int> done{0};
  const auto start = Clock::now();
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c) {
    threads.emplace_back([&] {
      httplib::Client client("127.0.0.1", port);
      client.set_keep_alive(true);
      client.set_read_timeout(120, 0);
      for (int i = next++; i < requests; i = next++) {
        const Probe& probe = kProbes[i % std::size(kProbes)];
        httplib::Result result = client.Get(probe.target);
        if (!result || result->status != probe.status) {
          ++failures;
          std::fprintf(stderr, "GET %s: %s\n", probe.target.c_str(),
                       result ? std::to_string(result->status).c_str() : httplib::to_string(result.error()).c_str());
        }
        ++done;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  const double ms = Ms(Clock::now() - start);
  fmt::print("clients={} requests={} wall_ms={:.0f} per_second={:.0f} failures={}\n", clients, done.load(), ms,
             done * 1000.0 / ms, failures.load());
  return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if ((args.size() == 4 || args.size() == 5) && args[0] == "latency") {
    return Latency(std::stoi(args[1]), args[2], std::stoi(args[3]), args.size() == 5 ? args[4] : "");
  }
  if (args.size() == 4 && args[0] == "clients") {
    return Clients(std::stoi(args[1]), std::stoi(args[2]), std::stoi(args[3]));
  }
  std::fprintf(stderr, "usage: plivex_gui_load latency PORT TARGET RUNS [FILE] | clients PORT CLIENTS REQUESTS\n");
  return 2;
}
