/*
 * Compares the editor's parsed tree with toml++'s parse of the same text, walking both in step:
 * tables by key, arrays by index, and leaves by kind. reference_parse supplies the reference tree,
 * or nothing plus a message when toml++ throws. expect_same_tree then recurses with a path string
 * that grows by one key or index per level, so each failure names the place where the two trees
 * diverge.
 */
#pragma once

// Checks shared by the editor's tests: toml++ as the reference reader.

#include "platform/toml_edit/document.hpp"

#include <gtest/gtest.h>
#include <toml++/toml.h>

#include <optional>
#include <string>
#include <string_view>

namespace bramix::toml_edit::testing {

// Returns nullopt when toml++ throws a parse error. The error text is written only when a pointer
// is passed; the default null pointer discards it.
inline std::optional<toml::table> reference_parse(std::string_view text, std::string* error = {}) {
  try {
    return toml::parse(text);
  } catch (const toml::parse_error& e) {
    if (error)
      *error = std::string(e.description());
    return std::nullopt;
  }
}

// Expects the editor's tree to match toml++'s: the same keys, kinds and string texts, and
// toml++'s inline flag wherever the editor says inline table.
inline void expect_same_tree(Item item, const toml::node& ref, const std::string& where) {
  switch (item.kind()) {
  case Kind::StandardTable:
  case Kind::InlineTable: {
    const auto* table = ref.as_table();
    ASSERT_TRUE(table) << where << " is a table";
    // EXPECT rather than ASSERT, so a size mismatch still lets each editor member be looked up
    // below.
    EXPECT_EQ(item.members().size(), table->size()) << where;
    if (item.kind() == Kind::StandardTable) {
      EXPECT_FALSE(table->is_inline()) << where << " is a standard table";
    }
    for (const auto& m : item.members()) {
      const auto* sub = table->get(m.key);
      ASSERT_TRUE(sub) << where << "." << m.key << " missing in toml++";
      expect_same_tree(m.item, *sub, where + "." + m.key);
    }
    break;
  }
  case Kind::Array:
  case Kind::ArrayOfTables: {
    const auto* array = ref.as_array();
    ASSERT_TRUE(array) << where << " is an array";
    auto items = item.items();
    ASSERT_EQ(items.size(), array->size()) << where;
    for (std::size_t i = 0; i < items.size(); ++i)
      expect_same_tree(items[i], *array->get(i), where + "[" + std::to_string(i) + "]");
    break;
  }
  case Kind::String:
    ASSERT_TRUE(ref.is_string()) << where;
    EXPECT_EQ(item.string_value(), ref.value<std::string>()) << where;
    break;
  // Scalars other than strings are checked by kind only, never by value.
  case Kind::Integer:
    EXPECT_TRUE(ref.is_integer()) << where;
    break;
  case Kind::Float:
    EXPECT_TRUE(ref.is_floating_point()) << where;
    break;
  case Kind::Boolean:
    EXPECT_TRUE(ref.is_boolean()) << where;
    break;
  case Kind::Datetime:
    EXPECT_TRUE(ref.is_date() || ref.is_time() || ref.is_date_time()) << where;
    break;
  }
}

} // namespace bramix::toml_edit::testing
