/*
 * Tests parsing and writing on small documents. Every accepted text must come back byte for byte
 * and match toml++. Every refused text must name its line and column, and toml++ must refuse it
 * too. The tests also cover a limit on nesting depth, the kind reported for each form of table,
 * member order, and how `basic_string` escapes text.
 */
#include "platform/toml_edit/document.hpp"
#include "unit/toml_edit/support.hpp"

#include <gtest/gtest.h>

namespace bramix::toml_edit {
namespace {

using testing::expect_same_tree;
using testing::reference_parse;

// Small documents, each stressing one corner of the syntax; the corpus holds larger ones.
const char* const round_trips[] = {
    "",
    "\n\n",
    "   ",
    "# only a comment",
    "a = 1",
    "a=1\r\nb = 'x'\r\n",
    "\xEF\xBB\xBF"
    "a = 1\n",
    "  a  =  1   # trailing  \n\t[ t . u ]\t# c\n",
    "\"quoted key\" = 1\n'literal.key' = 2\n\"\" = 3\n",
    "a . b . c = 1\na.\"d e\" = 2\n",
    "s = \"tab\\there \\u00e9 \\U0001F600 \\\\ \\\"\"\n",
    "m = \"\"\"\nline one\\\n   continued\n\"quoted\" \"\"\"\"\"\n",
    "m = '''\r\nraw \\ text\r\n'''''\n",
    "n = [+1, -0, 0xdead_beef, 0o755, 0b1010, 1_000, 3.14, -1e-9, 6.02E+23, inf, -nan]\n"
    "n2 = [0xDEADbeef]\n",
    "d = [1979-05-27T07:32:00Z, 1979-05-27 07:32:00.999-07:00, 1979-05-27T00:32:00, "
    "1979-05-27, 07:32:00.5, 2000-02-29t00:00:00z]\n",
    "arr = [\n  1, # one\n  # alone\n  2,\n\n]\n",
    "arr = [ [ 1, 2 ], [\"a\", 'b'], [ { x = 1 } ] , ]\n",
    "t = { a = 1 , b.c = { d = [ 1 ] } }\ne = {}\nf = {  }\n",
    "[a]\n[a.b]\nx = 1\n[[a.c]]\n[[a.c]]\ny = 2\n[a.c.d]\n",
    "[x.y.z]\n[x]\nk = 1\n",
    "[a.b.c]\n[a]\nb.d = 1\n",
    "[a]\nb.c = 1\n[a.b.d]\n",
    "[fruit]\napple.color = \"red\"\n[fruit.apple.texture]\nsmooth = true\n",
    "last = \"no newline\"",
    "v = \"\"\"\"\"\"\n",
};

TEST(TomlDocument, WritesBackTheParsedBytes) {
  for (const char* text : round_trips) {
    // Each text must parse, write back byte-identical, and give the same tree as toml++.
    auto doc = Document::parse(text);
    ASSERT_TRUE(doc) << text << "\n" << doc.error().message();
    EXPECT_EQ(doc->to_string(), text);
    auto ref = reference_parse(text);
    ASSERT_TRUE(ref) << text;
    expect_same_tree(doc->root(), *ref, "root");
  }
}

// Each message must contain a position with lines and columns counted from 1. For example, in `a =
// "unterminated` the string opens at column 5 and its text fills columns 6 to 17. The line break
// at column 18 is where the error is reported.
TEST(TomlDocument, RefusesInvalidTomlWithLineAndColumn) {
  struct Case {
    const char* text;
    const char* where;
  } cases[] = {
      {"a = 1\na = 2\n", "line 2, column 1"},
      {"[t]\nx = 1\n[t]\n", "line 3, column 1"},
      {"a = \"unterminated\n", "line 1, column 18"},
      {"a = \"bad \\q escape\"\n", "line 1, column 10"},
      {"a = { b = 1, }\n", "line 1, column 14"},
      {"a = { b = 1,\n c = 2 }\n", "line 1, column 13"},
      {"a = 01\n", "line 1, column 5"},
      {"a = 1__0\n", "line 1, column 5"},
      {"a = +0x10\n", "line 1, column 5"},
      {"a = 9223372036854775808\n", "line 1, column 5"},
      {"a = 1e400\n", "line 1, column 5"},
      {"a = 8000e99999999999999999999999\n", "line 1, column 5"},
      {"a = 8000.5e+9223372036854775807\n", "line 1, column 5"},
      {"a = 1\rb = 2\n", "line 1, column 6"},
      {"a = 1 2\n", "line 1, column 7"},
      {"a = \n", "line 1, column 5"},
      {"= 1\n", "line 1, column 1"},
      {"[fruit]\napple.color = 1\n[fruit.apple]\n", "line 3, column 1"},
      {"[a.b]\nc = 1\n[a]\nb.d = 2\n", "line 4, column 1"},
      {"a = {x = 1}\na.y = 2\n", "line 2, column 1"},
      {"a = [1]\n[[a]]\n", "line 2, column 1"},
      {"[[a]]\n[a]\n", "line 2, column 1"},
      {"a.b = 1\na = 2\n", "line 2, column 1"},
      {"a = [1 2]\n", "line 1, column 8"},
      {"a = 1979-02-30\n", "line 1, column 5"},
      {"a = 24:00:00\n", "line 1, column 5"},
      {"a = \"\\uD800\"\n", "line 1, column 6"},
      {"a = \"\x01\"\n", "line 1, column 6"},
      {"# bad \x7f\n", "line 1, column 7"},
      {"a = \xff\n", "line 1, column 5"},
      {"a = '''x''''''\n", "line 1, column 9"},
      {"[a\n", "line 1, column 3"},
      {"é = 1\n", "line 1, column 1"},
      {"x = \"é\" y\n", "line 1, column 9"},
  };
  for (const auto& c : cases) {
    auto doc = Document::parse(c.text);
    // Every case is refused by the editor.
    ASSERT_FALSE(doc) << c.text;
    EXPECT_NE(doc.error().message().find(c.where), std::string::npos) << c.text << "\n"
                                                                      << doc.error().message();
    // toml++ must refuse each text as well, so the cases are invalid TOML rather than quirks of
    // this parser.
    EXPECT_FALSE(reference_parse(c.text)) << "toml++ accepts: " << c.text;
  }
}

TEST(TomlDocument, RefusesNestingDeepEnoughToExhaustTheStack) {
  // 100000 nested arrays must give an error rather than run out of stack.
  auto deep = "a = " + std::string(100000, '[') + std::string(100000, ']') + "\n";
  auto doc = Document::parse(deep);
  ASSERT_FALSE(doc);
  EXPECT_NE(doc.error().message().find("nested too deeply"), std::string::npos);
  // 200 levels of nesting must still parse.
  auto fine = "a = " + std::string(200, '[') + std::string(200, ']') + "\n";
  EXPECT_TRUE(Document::parse(fine));
}

TEST(TomlDocument, TellsTheFormsOfTablesApart) {
  auto doc = Document::parse(R"(dotted.x = 1
[header]
inline = { a = 1 }
str = "s"
arr = ["a"]
[implied.sub]
[[aot]]
)");
  ASSERT_TRUE(doc) << doc.error().message();
  auto root = doc->root();
  // Tables made by dotted keys, by headers, or implied by a deeper header all report
  // StandardTable. Only the `{}` form reports InlineTable.
  EXPECT_EQ(root.get("dotted")->kind(), Kind::StandardTable);
  EXPECT_EQ(root.get("header")->kind(), Kind::StandardTable);
  EXPECT_EQ(root.get("implied")->kind(), Kind::StandardTable);
  EXPECT_EQ(root.get("aot")->kind(), Kind::ArrayOfTables);
  EXPECT_EQ(root.find({"header", "inline"})->kind(), Kind::InlineTable);
  EXPECT_EQ(root.find({"header", "str"})->string_value(), "s");
  EXPECT_EQ(root.find({"header", "arr"})->kind(), Kind::Array);
  EXPECT_EQ(root.find({"dotted", "x"})->kind(), Kind::Integer);
  // A path that steps through a string finds nothing instead of failing.
  EXPECT_FALSE(root.find({"header", "str", "x"}));
  EXPECT_FALSE(root.get("missing"));
  // `string_value` gives nullopt for any item that is not a string.
  EXPECT_EQ(root.find({"header", "arr"})->string_value(), std::nullopt);
}

TEST(TomlDocument, ListsMembersInDocumentOrder) {
  // Members are listed in the order their keys first appear in the text. In dependencies, zeta and
  // the dotted alpha come before mid and beta, which come from later headers. Under tool.poetry,
  // dependencies comes before name, because its header comes first.
  auto doc = Document::parse(R"([tool.poetry.dependencies]
zeta = "1"
alpha.version = "2"
[tool.poetry.dependencies.mid]
version = "3"
[tool.poetry.dependencies.beta]
[tool.poetry]
name = "x"
)");
  ASSERT_TRUE(doc) << doc.error().message();
  std::vector<std::string> keys;
  for (const auto& m : doc->root().find({"tool", "poetry", "dependencies"})->members())
    keys.push_back(m.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"zeta", "alpha", "mid", "beta"}));
  keys.clear();
  for (const auto& m : doc->root().find({"tool", "poetry"})->members())
    keys.push_back(m.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"dependencies", "name"}));
}

TEST(TomlDocument, BasicStringsEscapeWhatTomlRequires) {
  // Only the quotes are added here, and the dots in "1.0" stay as they are.
  EXPECT_EQ(basic_string("1.0"), "\"1.0\"");
  EXPECT_EQ(basic_string("a\"b\\c"), "\"a\\\"b\\\\c\"");
  EXPECT_EQ(basic_string("\t\n\r\b\f"), "\"\\t\\n\\r\\b\\f\"");
  EXPECT_EQ(basic_string(std::string_view("\x01\x1f\x7f\0", 4)),
            "\"\\u0001\\u001F\\u007F\\u0000\"");
  // Non-ASCII text and `#` are left literal inside the quotes.
  EXPECT_EQ(basic_string("é #"), "\"é #\"");
}

} // namespace
} // namespace bramix::toml_edit
