#include "plugins/npm/rewrite.hpp"

#include "platform/text.hpp"
#include "platform/versioning/npm.hpp"
#include "plugins/npm/peers.hpp"
#include "plugins/npm/spec.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <system_error>
#include <vector>

namespace bramix::plugins::npm {

namespace {

using Document = nlohmann::ordered_json;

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

// Two blanks per nesting level.
void indent(std::string& out, std::size_t depth) {
  out.append(2 * depth, ' ');
}

} // namespace

std::string format_json_double(double value) {
  if (value == 0)
    return std::signbit(value) ? "-0.0" : "0.0";
  // The shortest digits that read back as the same double, in scientific form: "d.ddde±x".
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  if (ec != std::errc())
    return "0.0";
  std::string_view text(buf, static_cast<std::size_t>(end - buf));
  std::string out;
  if (text.front() == '-') {
    out.push_back('-');
    text.remove_prefix(1);
  }
  const std::size_t e = text.find('e');
  std::string digits;
  for (char c : text.substr(0, e))
    if (c != '.')
      digits.push_back(c);
  const int exponent = std::atoi(std::string(text.substr(e + 1)).c_str());
  // The value is 0.DIGITS times ten to the power `point`.
  const int length = static_cast<int>(digits.size());
  const int point = exponent + 1;
  if (point >= length && point <= 16) {
    out += digits;
    out.append(static_cast<std::size_t>(point - length), '0');
    out += ".0";
  } else if (point > 0 && point <= 16) {
    out += digits.substr(0, static_cast<std::size_t>(point));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(point));
  } else if (point > -5 && point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else {
    out += digits.front();
    if (length > 1) {
      out += '.';
      out += digits.substr(1);
    }
    out += 'e';
    out += std::to_string(point - 1);
  }
  return out;
}

namespace {

// The pretty form of `value` at nesting `depth`, appended to `out`.
void write_pretty(const Document& value, std::size_t depth, std::string& out) {
  switch (value.type()) {
  case Document::value_t::object: {
    if (value.empty()) {
      out += "{}";
      return;
    }
    out += "{\n";
    bool first = true;
    for (const auto& [key, member] : value.items()) {
      if (!first)
        out += ",\n";
      first = false;
      indent(out, depth + 1);
      out += Document(key).dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
      out += ": ";
      write_pretty(member, depth + 1, out);
    }
    out += '\n';
    indent(out, depth);
    out += '}';
    return;
  }
  case Document::value_t::array: {
    if (value.empty()) {
      out += "[]";
      return;
    }
    out += "[\n";
    bool first = true;
    for (const auto& element : value) {
      if (!first)
        out += ",\n";
      first = false;
      indent(out, depth + 1);
      write_pretty(element, depth + 1, out);
    }
    out += '\n';
    indent(out, depth);
    out += ']';
    return;
  }
  case Document::value_t::number_float:
    out += format_json_double(value.get<double>());
    return;
  default:
    // Strings escape only the quotation mark, the backslash and control characters; integers
    // keep their digits.
    out += value.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
    return;
  }
}

bool is_wildcard(std::string_view part) {
  return part == "x" || part == "X" || part == "*";
}

} // namespace

namespace {

// The dot-separated parts of an X-range, or none for any other text.
std::optional<std::vector<std::string_view>> x_range_parts(std::string_view text) {
  std::vector<std::string_view> parts;
  for (std::string_view rest = text;;) {
    auto dot = std::min(rest.find('.'), rest.size());
    parts.push_back(rest.substr(0, dot));
    if (dot == rest.size())
      break;
    rest.remove_prefix(dot + 1);
  }
  bool well_formed = parts.size() <= 3 && std::all_of(parts.begin(), parts.end(), [](auto part) {
                       return text::is_ascii_digits(part) || is_wildcard(part);
                     });
  bool partial = parts.size() < 3 || std::any_of(parts.begin(), parts.end(), is_wildcard);
  if (!well_formed || !partial)
    return std::nullopt;
  return parts;
}

} // namespace

std::optional<std::string> x_range_text(std::string_view old_range, std::string_view latest) {
  auto parts = x_range_parts(old_range);
  auto version = versioning::npm::parse_version(latest);
  if (!parts || !version)
    return std::nullopt;
  const std::uint64_t numbers[] = {version->major, version->minor, version->patch};
  auto wildcard = std::find_if(parts->begin(), parts->end(), is_wildcard);
  auto kept = static_cast<std::size_t>(wildcard - parts->begin());
  std::string out;
  for (std::size_t i = 0; i < kept; ++i)
    out += (i > 0 ? "." : "") + std::to_string(numbers[i]);
  if (wildcard != parts->end()) {
    // The old text from its first wildcard on, with the dot before it: ".x", ".*.*". A lone
    // wildcard keeps no number and comes back as it was.
    auto at = static_cast<std::size_t>(wildcard->data() - old_range.data());
    out += old_range.substr(kept > 0 ? at - 1 : at);
  }
  return out;
}

std::string new_version_text(std::string_view old_range, std::string_view latest,
                             bool preserve_range) {
  if (!preserve_range)
    return std::string(latest);
  // "8.x", "1.2" and the like admit every patch (or minor) release: a pin would end that. Where
  // the form cannot admit `latest` (a pre-release), its wildcard must not be glued to it.
  if (auto kept = x_range_text(old_range, latest))
    return admits(*kept, latest) ? *kept : std::string(latest);
  std::string kept = plugin::range_prefix(old_range) + std::string(latest);
  if (admits(kept, latest))
    return kept;
  return std::string(latest);
}

std::optional<std::string> new_entry_text(std::string_view name, std::string_view old_text,
                                          std::string_view latest, bool preserve_range) {
  auto spec = registry_spec(name, old_text);
  if (!spec)
    return std::nullopt;
  return spec->lead + new_version_text(spec->range, latest, preserve_range);
}

Result<std::string> rewrite_manifest(std::string_view manifest_text, const DependencyList& chosen,
                                     bool preserve_range) {
  auto parsed = parse_document(manifest_text);
  if (!parsed)
    return fail(std::move(parsed.error()));
  Document& document = *parsed;
  for (const Dependency& dep : chosen) {
    auto section = section_of(dep.kind);
    if (!section || !dep.latest || !document.is_object())
      continue;
    auto members = document.find(*section);
    if (members == document.end() || !members->is_object())
      continue;
    auto entry = members->find(dep.name);
    if (entry == members->end())
      continue;
    if (!entry->is_string()) {
      *entry = *dep.latest; // no range to keep
      continue;
    }
    if (auto text =
            new_entry_text(dep.name, entry->get<std::string>(), *dep.latest, preserve_range))
      *entry = std::move(*text);
  }
  std::string text;
  try {
    write_pretty(document, 0, text);
  } catch (const nlohmann::json::exception& e) {
    return fail(e.what());
  }
  text.push_back('\n');
  // What is written must read back as JSON, or the manifest is left as it was.
  if (auto check = parse_document(text); !check)
    return fail(std::move(check.error()));
  return text;
}

} // namespace bramix::plugins::npm
