/*
 * Tests edits made through Item handles. Each case parses a text, applies one edit, and requires
 * the exact resulting text. It then requires that both the editor and toml++ read that text as the
 * old tree plus the one changed value. The edited document's own tree must match too. Further
 * tests check the order of new headers for implied tables, handles that stay usable across edits
 * and across a move of the Document, and edits that are refused and leave the text untouched.
 */
#include "platform/toml_edit/document.hpp"
#include "unit/toml_edit/support.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace bramix::toml_edit {
namespace {

using testing::expect_same_tree;
using testing::reference_parse;

// Sets the value at `path` of a toml++ tree ("#N" steps into array item N), as the edit should.
void set_reference(toml::table& root, const std::vector<std::string>& path, const std::string& v) {
  // Walks every step except the last. A "#N" step indexes into an array and any other step looks
  // up a table key. An ASSERT stops only this helper.
  toml::node* at = &root;
  for (std::size_t i = 0; i + 1 < path.size(); ++i) {
    const auto& step = path[i];
    at = step[0] == '#' ? at->as_array()->get(std::stoul(step.substr(1)))
                        : at->as_table()->get(step);
    ASSERT_TRUE(at) << step;
  }
  const auto& last = path.back();
  // A final "#N" replaces array element N. A final key is added, or overwritten if present. Either
  // way the new value is a string.
  if (last[0] == '#') {
    auto* array = at->as_array();
    array->replace(array->cbegin() + static_cast<long>(std::stoul(last.substr(1))), v);
  } else {
    at->as_table()->insert_or_assign(last, v);
  }
}

using Edit = std::function<Result<>(Item root)>;

// Builds an edit that follows `path`, with "#N" choosing item N, and replaces the item it reaches.
// A missing step gives a failed Result instead of an edit.
Edit replace_at(std::vector<std::string> path, std::string text) {
  return [=](Item root) -> Result<> {
    // The optional starts at the root, and each step rebinds it, so a failed lookup is seen as an
    // empty optional.
    std::optional<Item> at = root;
    for (const auto& step : path) {
      if (step[0] == '#')
        at = at->items().at(std::stoul(step.substr(1)));
      else
        at = at->get(step);
      if (!at)
        return fail("no such item: " + step);
    }
    return at->replace(text);
  };
}

// Builds an edit that follows table keys only, then sets `key` there. An empty path sets the key
// on the root.
Edit set_in(std::vector<std::string> path, std::string key, std::string text) {
  return [=](Item root) -> Result<> {
    std::optional<Item> at = root;
    for (const auto& step : path)
      if (!(at = at->get(step)))
        return fail("no such item: " + step);
    return at->set(key, text);
  };
}

// The `changed` and `value` fields feed set_reference, which builds the tree that toml++ is
// expected to read.
struct EditCase {
  const char* name;
  std::string before;
  Edit edit;
  std::string after;
  std::vector<std::string> changed; // the path whose value becomes `value`
  std::string value;
};

std::vector<EditCase> edit_cases() {
  using V = std::vector<std::string>;
  // The expected texts set out the placement rules. A new key goes right after its table's last
  // member line, ahead of blank lines and comments. The line uses the table's line ends, and it
  // uses the dotted form with the indentation of the table's existing dotted lines. A table known
  // only from a deeper header gets its own header placed before it. Root keys go above the
  // comments that lead into the first header. Replaced values become basic strings, and anything
  // after the value on its line is kept.
  return {
      {"string keeps its trailing comment", "[dependencies]\nfoo = \"1.0.100\" # pinned\n",
       replace_at({"dependencies", "foo"}, "1.0.219"),
       "[dependencies]\nfoo = \"1.0.219\" # pinned\n", V{"dependencies", "foo"}, "1.0.219"},
      {"inline table member in place",
       "[dependencies]\nbar = { version = \"0.2\", features = [\"full\"] }\n",
       set_in({"dependencies", "bar"}, "version", "1.47.1"),
       "[dependencies]\nbar = { version = \"1.47.1\", features = [\"full\"] }\n",
       V{"dependencies", "bar", "version"}, "1.47.1"},
      {"inline table keeps tight spacing", "bar = {version='0.2',features=[\"a\"]}  # x\n",
       set_in({"bar"}, "version", "1.0"), "bar = {version=\"1.0\",features=[\"a\"]}  # x\n",
       V{"bar", "version"}, "1.0"},
      {"sub-table gets a version at the end of its own lines",
       "[dependencies.baz]\npath = \"../baz\"  # local\n\n# test only\n[dev-dependencies]\n",
       set_in({"dependencies", "baz"}, "version", "0.8.5"),
       "[dependencies.baz]\npath = \"../baz\"  # local\nversion = \"0.8.5\"\n\n# test only\n"
       "[dev-dependencies]\n",
       V{"dependencies", "baz", "version"}, "0.8.5"},
      {"sub-table replaces an existing version",
       "[dependencies.baz]\nversion = \"0.8\" # old\nfeatures = []\n",
       set_in({"dependencies", "baz"}, "version", "0.9"),
       "[dependencies.baz]\nversion = \"0.9\" # old\nfeatures = []\n",
       V{"dependencies", "baz", "version"}, "0.9"},
      {"empty header table gets its first line", "[dependencies.baz]\n[other]\nx = 1\n",
       set_in({"dependencies", "baz"}, "version", "1"),
       "[dependencies.baz]\nversion = \"1\"\n[other]\nx = 1\n", V{"dependencies", "baz", "version"},
       "1"},
      {"dotted-key table gets a dotted line",
       "[dependencies]\nbaz.path = \"x\"\n  baz.features = [\"a\",\n  \"b\"]\nzed = \"1\"\n",
       set_in({"dependencies", "baz"}, "version", "2.0"),
       "[dependencies]\nbaz.path = \"x\"\n  baz.features = [\"a\",\n  \"b\"]\n  baz.version = "
       "\"2.0\"\nzed = \"1\"\n",
       V{"dependencies", "baz", "version"}, "2.0"},
      {"table implied by a sub-table header gets its own header", "[dependencies.baz.sub]\nx = 1\n",
       set_in({"dependencies", "baz"}, "version", "1"),
       "[dependencies.baz]\nversion = \"1\"\n[dependencies.baz.sub]\nx = 1\n",
       V{"dependencies", "baz", "version"}, "1"},
      {"implied table that dotted keys extended", "[a.b.c]\n[a]\nb.d = 1\n",
       set_in({"a", "b"}, "v", "x"), "[a.b.c]\n[a]\nb.d = 1\nb.v = \"x\"\n", V{"a", "b", "v"}, "x"},
      {"added line keeps CRLF line ends", "[dependencies.baz]\r\npath = \"x\"\r\n",
       set_in({"dependencies", "baz"}, "version", "1"),
       "[dependencies.baz]\r\npath = \"x\"\r\nversion = \"1\"\r\n",
       V{"dependencies", "baz", "version"}, "1"},
      {"added line at a last line without a line break", "[dependencies.baz]\npath = \"x\"",
       set_in({"dependencies", "baz"}, "version", "1"),
       "[dependencies.baz]\npath = \"x\"\nversion = \"1\"", V{"dependencies", "baz", "version"},
       "1"},
      {"added line after a multi-line value", "[t]\na = [\n  1,\n]\n# below\n",
       set_in({"t"}, "b", "x"), "[t]\na = [\n  1,\n]\nb = \"x\"\n# below\n", V{"t", "b"}, "x"},
      {"new key that needs quotes", "[t]\n", set_in({"t"}, "a b", "x"), "[t]\n\"a b\" = \"x\"\n",
       V{"t", "a b"}, "x"},
      {"array of tables element", "[[bin]]\nname = \"a\"\n[[bin]]\nname = \"b\"\n\n[lib]\n",
       [](Item root) { return root.get("bin")->items()[1].set("path", "src/b.rs"); },
       "[[bin]]\nname = \"a\"\n[[bin]]\nname = \"b\"\npath = \"src/b.rs\"\n\n[lib]\n",
       V{"bin", "#1", "path"}, "src/b.rs"},
      {"root member goes above the first header's comments",
       "# manifest\n\n# the deps\n[dependencies]\n", set_in({}, "x", "1"),
       "# manifest\n\nx = \"1\"\n# the deps\n[dependencies]\n", V{"x"}, "1"},
      {"multi-line array item keeps its line and comment",
       "[project]\ndependencies = [\n    \"requests>=2.0\",  # http\n    # pinned for 3.8\n"
       "    \"urllib3 >= 1.26\" ,\n]\n",
       replace_at({"project", "dependencies", "#1"}, "urllib3 >= 2.2.1"),
       "[project]\ndependencies = [\n    \"requests>=2.0\",  # http\n    # pinned for 3.8\n"
       "    \"urllib3 >= 2.2.1\" ,\n]\n",
       V{"project", "dependencies", "#1"}, "urllib3 >= 2.2.1"},
      {"last array item without trailing comma", "deps = [\"a==1\", 'b==2'  ]\n",
       replace_at({"deps", "#1"}, "b==3"), "deps = [\"a==1\", \"b==3\"  ]\n", V{"deps", "#1"},
       "b==3"},
      {"literal and multi-line strings become basic strings",
       "a = '1.0'\nb = \"\"\"\n2.0\"\"\" # c\n", replace_at({"b"}, "3.0"),
       "a = '1.0'\nb = \"3.0\" # c\n", V{"b"}, "3.0"},
      {"a number becomes a string", "[dependencies.x]\nversion = 1 # odd\n",
       set_in({"dependencies", "x"}, "version", "2"), "[dependencies.x]\nversion = \"2\" # odd\n",
       V{"dependencies", "x", "version"}, "2"},
      {"text is escaped", "a = \"x\"\n", replace_at({"a"}, "q\"b\\s\nc\x01"),
       "a = \"q\\\"b\\\\s\\nc\\u0001\"\n", V{"a"}, "q\"b\\s\nc\x01"},
      {"dotted key at the root", "dependencies.foo = \"1\" # x\n",
       replace_at({"dependencies", "foo"}, "2"), "dependencies.foo = \"2\" # x\n",
       V{"dependencies", "foo"}, "2"},
      {"poetry inline table in a standard table",
       "[tool.poetry.dependencies]\npython = \"^3.9\"\nfoo = { version = \"^1.0\", optional = true "
       "}\n",
       set_in({"tool", "poetry", "dependencies", "foo"}, "version", "^2.1"),
       "[tool.poetry.dependencies]\npython = \"^3.9\"\nfoo = { version = \"^2.1\", optional = true "
       "}\n",
       V{"tool", "poetry", "dependencies", "foo", "version"}, "^2.1"},
  };
}

TEST(TomlEdit, ChangesOnlyTheEditedText) {
  for (auto& c : edit_cases()) {
    SCOPED_TRACE(c.name);
    auto doc = Document::parse(c.before);
    ASSERT_TRUE(doc) << doc.error().message();
    // The edit runs on a root handle, which must change the document in place.
    auto done = c.edit(doc->root());
    ASSERT_TRUE(done) << done.error().message();
    // The whole text must match exactly, so the edit touched nothing else.
    EXPECT_EQ(doc->to_string(), c.after);

    // The new text parses, with this editor and with toml++, to the old tree plus the edit.
    auto again = Document::parse(doc->to_string());
    ASSERT_TRUE(again) << again.error().message();
    auto expected = reference_parse(c.before);
    ASSERT_TRUE(expected);
    // The reference is the old tree with one string set, so any other change to the tree fails the
    // comparison.
    set_reference(*expected, c.changed, c.value);
    std::string error;
    auto actual = reference_parse(doc->to_string(), &error);
    ASSERT_TRUE(actual) << error;
    EXPECT_EQ(*actual, *expected);
    expect_same_tree(again->root(), *actual, "root");
    // The edited document's own tree is up to date too.
    expect_same_tree(doc->root(), *actual, "root");
  }
}

TEST(TomlEdit, ImpliedTablesGetHeadersInOrder) {
  // Both edited tables are only implied by `[a.b.c]`.
  auto doc = Document::parse("# c\n[a.b.c]\n");
  ASSERT_TRUE(doc);
  ASSERT_TRUE(doc->root().find({"a", "b"})->set("x", "1"));
  ASSERT_TRUE(doc->root().get("a")->set("y", "2"));
  // The new headers come after the leading comment, with [a] before [a.b] before [a.b.c], whatever
  // the order the edits were made in.
  EXPECT_EQ(doc->to_string(), "# c\n[a]\ny = \"2\"\n[a.b]\nx = \"1\"\n[a.b.c]\n");
  auto ref = reference_parse(doc->to_string());
  ASSERT_TRUE(ref);
  // The inline form of the same data shows that the new headers built the same nesting.
  EXPECT_EQ(*ref, *reference_parse("a = { y = '2', b = { x = '1', c = {} } }"));
}

// Handles to tables and to array items are taken before any edit, and they must still work after
// the text around them has changed.
TEST(TomlEdit, HandlesStayValidAcrossEdits) {
  auto doc = Document::parse("[a]\nx = \"1\"\n[a.b]\n[c]\ny = [\"p\", \"q\"]\n");
  ASSERT_TRUE(doc);
  auto a = *doc->root().get("a");
  auto b = *a.get("b");
  auto y = doc->root().find({"c", "y"})->items();
  ASSERT_TRUE(b.set("v", "1"));
  ASSERT_TRUE(a.set("w", "2"));
  // Setting w a second time replaces the line added by the first set instead of adding another.
  ASSERT_TRUE(a.set("w", "3"));
  ASSERT_TRUE(b.set("u", "4"));
  ASSERT_TRUE(y[1].replace("r"));
  ASSERT_TRUE(y[0].replace("o"));
  EXPECT_EQ(doc->to_string(),
            "[a]\nx = \"1\"\nw = \"3\"\n[a.b]\nv = \"1\"\nu = \"4\"\n[c]\ny = [\"o\", \"r\"]\n");
  EXPECT_EQ(a.get("w")->string_value(), "3");
  EXPECT_EQ(y[1].string_value(), "r");
  // The handle `a` must now reach the moved document, because an edit through it shows up in
  // `moved`.
  auto moved = std::move(*doc);
  ASSERT_TRUE(a.set("x", "5"));
  EXPECT_NE(moved.to_string().find("x = \"5\""), std::string::npos);
}

// Each refused edit returns a failure. The final comparison shows that none of the refused edits
// changed the text.
TEST(TomlEdit, RefusesEditsItCannotMakeSafely) {
  auto doc = Document::parse("a = { v = \"1\" }\nb = [\"x\"]\n[t]\nsub = { k = 1 }\n");
  ASSERT_TRUE(doc);
  auto root = doc->root();
  auto before = doc->to_string();
  EXPECT_FALSE(root.get("a")->set("missing", "1"));     // inline tables are not extended
  EXPECT_FALSE(root.get("b")->replace("x"));            // whole arrays are not replaced
  EXPECT_FALSE(root.get("t")->replace("x"));            // nor tables
  EXPECT_FALSE(root.get("t")->set("sub", "x"));         // a member holding a table
  EXPECT_FALSE(root.find({"b"})->set("k", "x"));        // arrays have no members
  EXPECT_FALSE(root.find({"a", "v"})->replace("\xff")); // not UTF-8
  // An incomplete UTF-8 sequence is refused as a value for `set` too, and not only for `replace`.
  EXPECT_FALSE(root.get("t")->set("k", "\xc3"));
  EXPECT_EQ(doc->to_string(), before);
}

} // namespace
} // namespace bramix::toml_edit
