// Mutated documents, compared with toml++: both must accept and refuse the same texts, and
// whatever the editor accepts and edits must stay readable by both.

#include "platform/toml_edit/document.hpp"
#include "unit/toml_edit/support.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace bramix::toml_edit {
namespace {

namespace fs = std::filesystem;
using testing::reference_parse;

std::string fixture(const char* name) {
  std::ifstream in(fs::path(BRAMIX_SOURCE_DIR) / "tests/fixtures/toml" / name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// One to three single-character deletions, insertions or substitutions.
std::string mutate(std::string text, std::mt19937& rng) {
  static constexpr std::string_view alphabet = "=[]{}\"'.,#\n\r\t 0123456789abcxyzTZ:+-_e\\u";
  auto edits = 1 + rng() % 3;
  for (unsigned long e = 0; e < edits; ++e) {
    auto pos = rng() % (text.size() + 1);
    auto op = rng() % 3;
    char c = alphabet[rng() % alphabet.size()];
    if (op == 0 && pos < text.size())
      text.erase(pos, 1);
    else if (op == 1)
      text.insert(pos, 1, c);
    else if (pos < text.size())
      text[pos] = c;
  }
  return text;
}

// Replaces every scalar by an awkward string and adds members to every standard table.
void edit_everything(Item item) {
  if (item.is_table()) {
    for (auto& m : item.members())
      edit_everything(m.item);
    if (item.is_standard_table()) {
      EXPECT_TRUE(item.set("added key", "a \"quoted\"\\\n\x01 value"));
    }
  } else if (item.is_array() || item.is_array_of_tables()) {
    for (auto& i : item.items())
      edit_everything(i);
  } else {
    EXPECT_TRUE(item.replace("new\t\"value\""));
  }
}

TEST(TomlDifferential, AgreesWithTomlppOnMutatedDocuments) {
  std::mt19937 rng(20240601);
  for (const char* name : {"constructs.toml", "cargo-manifest.toml", "pyproject.toml"}) {
    auto base = fixture(name);
    ASSERT_FALSE(base.empty()) << name;
    for (int n = 0; n < 600; ++n) {
      auto text = mutate(base, rng);
      std::string ref_error;
      bool ref_ok = reference_parse(text, &ref_error).has_value();
      auto doc = Document::parse(text);
      // TOML allows a leap second; toml++ refuses it. That is the one known difference.
      if (!ref_ok && ref_error.find("saw 60") != std::string::npos)
        continue;
      ASSERT_EQ(doc.has_value(), ref_ok)
          << (doc ? "toml++: " + ref_error : doc.error().message()) << "\n"
          << text;
      if (!doc)
        continue;
      ASSERT_EQ(doc->to_string(), text);
      edit_everything(doc->root());
      auto edited = doc->to_string();
      std::string error;
      ASSERT_TRUE(reference_parse(edited, &error)) << error << "\n" << edited;
      auto again = Document::parse(edited);
      ASSERT_TRUE(again) << again.error().message() << "\n" << edited;
    }
  }
}

} // namespace
} // namespace bramix::toml_edit
