#pragma once

#include "platform/error.hpp"

#include <string>
#include <utility>
#include <vector>

namespace bramix::http {

using Header = std::pair<std::string, std::string>;

inline constexpr const char* USER_AGENT = "bramix/0.9.1";

// A client is a settings value; connections live in one process-wide pool shared by all clients,
// so making one is cheap. Even a default-made one sends the user agent.
struct Client {
  std::string user_agent = USER_AGENT;
  std::vector<Header> default_headers;
};

// The plain client: the user agent only.
Result<Client> default_client();
// The plain client plus `Authorization: Bearer $GITHUB_TOKEN` when the variable is set.
Result<Client> github_client();

} // namespace bramix::http
