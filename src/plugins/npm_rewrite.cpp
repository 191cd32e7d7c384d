/*
 * Rewrites an npm manifest's JSON text so that each chosen dependency's entry carries its latest
 * version. rewrite_manifest parses the text into an order-keeping document and finds each
 * dependency's entry in the section for its kind. It replaces that entry with new_version_text's
 * result, dumps the whole document with two-space indentation, and parses that output again before
 * returning it. Build dependencies, and dependencies without a latest version, are passed over.
 */
#include "plugins/npm_rewrite.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <optional>

namespace bramix::plugins::npm {

namespace {

using Document = nlohmann::ordered_json;

bool has_ascii_digit(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<std::string_view> section_of(DependencyKind kind) {
  switch (kind) {
  case DependencyKind::Normal:
    return "dependencies";
  case DependencyKind::Dev:
    return "devDependencies";
  case DependencyKind::Optional:
    return "optionalDependencies";
  case DependencyKind::Build:
    break;
  }
  return std::nullopt;
}

Result<Document> parse_document(std::string_view text) {
  try {
    return Document::parse(text);
  } catch (const nlohmann::json::exception& e) {
    return fail(e.what());
  }
}

} // namespace

// A text without any ASCII digit, such as "*" or a dist-tag, has no version whose prefix could be
// kept, so `latest` stands alone. Otherwise whatever range_prefix gives for the old text goes in
// front of `latest`.
std::string new_version_text(std::string_view old_text, std::string_view latest,
                             bool preserve_range) {
  if (!preserve_range || !has_ascii_digit(old_text))
    return std::string(latest);
  return plugin::range_prefix(old_text) + std::string(latest);
}

Result<std::string> rewrite_manifest(std::string_view manifest_text, const DependencyList& chosen,
                                     bool preserve_range) {
  auto parsed = parse_document(manifest_text);
  if (!parsed)
    return fail(std::move(parsed.error()));
  Document& document = *parsed;
  for (const Dependency& dep : chosen) {
    auto section = section_of(dep.kind);
    // A manifest whose top level is an array or a scalar has no sections, so every dependency is
    // skipped and the text is only reformatted.
    if (!section || !dep.latest || !document.is_object())
      continue;
    auto members = document.find(*section);
    if (members == document.end() || !members->is_object())
      continue;
    auto entry = members->find(dep.name);
    if (entry == members->end())
      continue;
    // A value that is not a string has no range to keep.
    std::string old_text = entry->is_string() ? entry->get<std::string>() : std::string();
    *entry = new_version_text(old_text, *dep.latest, preserve_range && entry->is_string());
  }
  std::string text;
  try {
    // Non-ASCII characters are written as themselves; only what JSON requires is escaped.
    text = document.dump(2, ' ', false, nlohmann::json::error_handler_t::strict);
  } catch (const nlohmann::json::exception& e) {
    return fail(e.what());
  }
  // dump ends without a line break, so the final line feed is added here.
  text.push_back('\n');
  // What is written must read back as JSON, or the manifest is left as it was.
  if (auto check = parse_document(text); !check)
    return fail(std::move(check.error()));
  return text;
}

} // namespace bramix::plugins::npm
