// The TOML editor: a parsed document writes back its own bytes; edits keep it valid TOML.

#include "entries.hpp"
#include "platform/toml_edit/document.hpp"

#include <toml++/toml.h>

namespace bramix::fuzz {

namespace {

bool toml_reader_accepts(std::string_view text) {
  try {
    (void)toml::parse(text);
    return true;
  } catch (const toml::parse_error&) {
    return false;
  }
}

// Visits every item below `item`, reading what a listing reads; bounded by the input's size.
void read_all(const toml_edit::Item& item, int depth) {
  if (depth > 64)
    return;
  (void)item.string_value();
  for (const auto& member : item.members()) {
    expect(item.get(member.key).has_value(), "a listed member can be looked up");
    read_all(member.item, depth + 1);
  }
  for (const auto& element : item.items())
    read_all(element, depth + 1);
}

// Replaces each scalar member of each standard table with a text that needs escaping, and gives
// every standard table a "version".
void edit_all(toml_edit::Item item, int depth) {
  if (depth > 64 || !item.is_standard_table())
    return;
  for (auto member : item.members()) {
    auto kind = member.item.kind();
    if (kind != toml_edit::Kind::StandardTable && kind != toml_edit::Kind::InlineTable &&
        kind != toml_edit::Kind::Array && kind != toml_edit::Kind::ArrayOfTables)
      expect(member.item.replace("2.0 \"x\"\n\\").has_value(), "a scalar can be replaced");
    edit_all(member.item, depth + 1);
    for (auto element : member.item.items())
      edit_all(element, depth + 1);
  }
  (void)item.set("version", "1.2.3");
}

} // namespace

void toml_edit(std::string_view data) {
  auto doc = toml_edit::Document::parse(data);
  if (!doc)
    return;
  expect(doc->to_string() == data, "an unedited document writes back its own bytes");
  read_all(doc->root(), 0);
  edit_all(doc->root(), 0);
  auto edited = doc->to_string();
  auto again = toml_edit::Document::parse(edited);
  expect(again.has_value(), "an edited document parses again");
  if (toml_reader_accepts(data))
    expect(toml_reader_accepts(edited), "an edit keeps a document the TOML reader accepts");
}

} // namespace bramix::fuzz
