#pragma once

#include <optional>

#include <httplib.h>

#include "ui/router.h"

namespace plivex::ui {

// The refusal (403) of a request that does not come from the server's own
// pages: its Host is not localhost, 127.0.0.1 or [::1] with the server's
// port (DNS rebinding), or it has an Origin that is not one of those
// origins. Nothing for a request of the server's own pages.
std::optional<ApiResponse> ForeignRequest(const httplib::Request& req, int port);

// The headers every answer carries. A request that passed the Host and
// Origin checks (`trusted`) gets its own origin back; no other origin is ever
// allowed.
void SetAnswerHeaders(const httplib::Request& req, httplib::Response& res, bool trusted);

}  // namespace plivex::ui
