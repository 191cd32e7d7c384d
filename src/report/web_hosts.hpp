#pragma once

// The public web hosts that report links point at, so a reader can open them. Requests go to the
// overridable service addresses of http/services instead.

#include <string_view>

namespace bramix::report::web {

inline constexpr std::string_view GITHUB_HOST = "github.com";
// "https://" + GITHUB_HOST + "/": every canonical repository URL starts with it.
inline constexpr std::string_view GITHUB_PREFIX = "https://github.com/";

inline constexpr std::string_view CRATES = "https://crates.io";
inline constexpr std::string_view CRATES_LABEL = "crates.io";
inline constexpr std::string_view NPM_PAGES = "https://www.npmjs.com";
inline constexpr std::string_view PYPI_PAGES = "https://pypi.org";
inline constexpr std::string_view DEPS_DEV = "https://deps.dev";
inline constexpr std::string_view DEPS_DEV_LABEL = "deps.dev";
inline constexpr std::string_view OSV = "https://osv.dev";
inline constexpr std::string_view SNYK = "https://security.snyk.io";
inline constexpr std::string_view SOCKET = "https://socket.dev";
inline constexpr std::string_view RUSTSEC = "https://rustsec.org";
inline constexpr std::string_view DOCKER_HUB = "https://hub.docker.com";
inline constexpr std::string_view DOCKER_DOCS = "https://docs.docker.com";
inline constexpr std::string_view GITHUB_DOCS = "https://docs.github.com";

} // namespace bramix::report::web
