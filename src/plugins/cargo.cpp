#include "plugins/cargo.hpp"

#include "platform/fs.hpp"

#include <fmt/format.h>
#include <toml++/toml.h>

#include <algorithm>

namespace bramix::plugins {

namespace cargo {

namespace {

struct Table {
  const char* key;
  DependencyKind kind;
};
constexpr Table TABLES[] = {{"dependencies", DependencyKind::Normal},
                            {"dev-dependencies", DependencyKind::Dev},
                            {"build-dependencies", DependencyKind::Build}};

Result<toml::table> parse_toml(std::string_view text) {
  try {
    return toml::parse(text);
  } catch (const toml::parse_error& e) {
    return fail(fmt::format("{} at line {}, column {}", e.description(), e.source().begin.line,
                            e.source().begin.column));
  }
}

} // namespace

Result<DependencyList> list_text(std::string_view text) {
  auto doc = parse_toml(text);
  if (!doc)
    return fail(doc.error());
  DependencyList out;
  for (const auto& table : TABLES) {
    const auto* deps = doc->get_as<toml::table>(table.key);
    if (!deps)
      continue;
    std::vector<std::pair<std::string, std::string>> entries;
    for (const auto& [key, value] : *deps) {
      if (const auto* text_value = value.as_string())
        entries.emplace_back(std::string(key.str()), text_value->get());
      else if (const auto* entry = value.as_table())
        if (const auto* version = entry->get_as<std::string>("version"))
          entries.emplace_back(std::string(key.str()), version->get());
    }
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [name, current] : entries)
      out.push_back(listed_dependency(std::move(name), std::move(current), table.kind));
  }
  return out;
}

std::string strip_build_metadata(std::string_view version) {
  return std::string(version.substr(0, version.find('+')));
}

} // namespace cargo

namespace {

const fs::path MANIFEST = "Cargo.toml";

// Well-formed UTF-8, as a manifest must be.
bool is_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    auto b = static_cast<unsigned char>(s[i]);
    std::size_t n = b < 0x80             ? 1
                    : (b & 0xE0) == 0xC0 ? 2
                    : (b & 0xF0) == 0xE0 ? 3
                    : (b & 0xF8) == 0xF0 ? 4
                                         : 0;
    if (n == 0 || i + n > s.size())
      return false;
    char32_t cp = n == 1 ? b : n == 2 ? (b & 0x1Fu) : n == 3 ? (b & 0x0Fu) : (b & 0x07u);
    for (std::size_t k = 1; k < n; ++k) {
      auto c = static_cast<unsigned char>(s[i + k]);
      if ((c & 0xC0) != 0x80)
        return false;
      cp = (cp << 6) | (c & 0x3Fu);
    }
    constexpr char32_t MIN[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < MIN[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += n;
  }
  return true;
}

} // namespace

async::Task<Result<DependencyList>> CargoPlugin::list_dependencies(const fs::path& dir) const {
  auto path = dir / MANIFEST;
  auto text = fs_util::read_file(path);
  if (text && !is_utf8(*text))
    text = fail("stream did not contain valid UTF-8");
  if (!text)
    co_return fail(
        std::move(text.error()).context(fmt::format("failed to read {}", path.string())));
  auto deps = cargo::list_text(*text);
  if (!deps)
    co_return fail(
        std::move(deps.error()).context(fmt::format("failed to parse {}", path.string())));
  co_return std::move(*deps);
}

async::Task<Result<DependencyList>> CargoPlugin::check_updates(const fs::path&,
                                                               const Config&) const {
  co_return fail("the Cargo plugin cannot check dependencies yet");
}

async::Task<Result<>> CargoPlugin::update(const fs::path&, const std::vector<std::string>&,
                                          const Config&) const {
  co_return fail("the Cargo plugin cannot update dependencies yet");
}

} // namespace bramix::plugins
