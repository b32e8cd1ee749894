#pragma once

#include <cstddef>

#include <httplib.h>

namespace plivex::ui {

// The server's request threads: `threads` of them, and a queue of accepted
// connections that makes the accept loop wait while `max_waiting` of them
// already wait for a thread (cpp-httplib's own pool queues without limit, so
// a flood of connections could grow memory without bound). Its shutdown lets
// every queued and running job finish. The server owns and deletes it.
httplib::TaskQueue* NewBoundedPool(std::size_t threads, std::size_t max_waiting);

}  // namespace plivex::ui
