/*
 * Checks decode<T>, which maps a JSON document onto a plain struct through a Record<T>
 * specialization. Each specialization names the struct and lists its members as required, optional
 * or defaulted bindings, and flags such as deny_duplicates and allow_array change how repeated
 * keys and arrays are taken. check_cases runs tables of documents, each of which must either
 * decode or fail with one exact message. The tests cover nested records, member order, a record's
 * array form, escaped keys, documents in padded buffers and a document of several megabytes.
 */
#include "platform/json/record.hpp"

#include <gtest/gtest.h>

#include <string>

namespace bramix::json {
namespace {

// Smallest record, with one required string. Any other member of the object is skipped, however
// deeply it is nested, as the second case of DistTagsTable shows.
struct DistTags {
  std::string latest;
};

// tarball is optional, so a missing member and a JSON null both leave it empty. file_count is
// defaulted, so it stays 0 when absent, but when present it must be a non-negative integer.
struct Dist {
  std::optional<std::string> tarball;
  std::uint64_t file_count = 0;
};

struct Version {
  std::string version;
  std::optional<Dist> dist;
  std::map<std::string, std::string> dependencies;
  bool deprecated = false;
};

// versions is a vector of pairs rather than a map so that the object's keys keep their document
// order. dependencies in Version is a std::map, so its keys come back sorted.
struct Package {
  std::string name;
  DistTags dist_tags;
  std::vector<std::pair<std::string, Version>> versions;
  std::vector<std::string> keywords;
  std::int64_t offset = 0;
  double score = 0;
};

// A record that may also come as an array of its values, like `cargo metadata`'s.
struct Node {
  std::string id;
  std::optional<std::string> repository;
  std::vector<std::string> deps;
};

} // namespace

// In each specialization `name` is the struct name used in "expected struct ..." messages. By the
// tables, a missing required member fails with "missing field", an optional member accepts null as
// empty, and a defaulted member keeps its initializer when absent but still rejects null.
template <> struct Record<DistTags> {
  static constexpr std::string_view name = "DistTags";
  static constexpr auto fields = std::tuple{required("latest", &DistTags::latest)};
};
template <> struct Record<Dist> {
  static constexpr std::string_view name = "Dist";
  static constexpr auto fields =
      std::tuple{optional("tarball", &Dist::tarball), defaulted("fileCount", &Dist::file_count)};
};
template <> struct Record<Version> {
  static constexpr std::string_view name = "Version";
  static constexpr auto fields =
      std::tuple{required("version", &Version::version), optional("dist", &Version::dist),
                 defaulted("dependencies", &Version::dependencies),
                 defaulted("deprecated", &Version::deprecated)};
};
template <> struct Record<Package> {
  static constexpr std::string_view name = "Package";
  // Turns a repeated key into "duplicate field", even when the repeat is spelled with an escape.
  // Records without this flag keep the last value.
  static constexpr bool deny_duplicates = true;
  static constexpr auto fields = std::tuple{
      required("name", &Package::name),          required("dist-tags", &Package::dist_tags),
      defaulted("versions", &Package::versions), defaulted("keywords", &Package::keywords),
      defaulted("offset", &Package::offset),     defaulted("score", &Package::score)};
};
template <> struct Record<Node> {
  static constexpr std::string_view name = "Node";
  // By ArrayFormTable, an array of two or three values in field order (id, repository, deps)
  // decodes. Fewer than two values fail with a length error that counts 3, and more than three
  // fail as too many elements.
  static constexpr bool allow_array = true;
  static constexpr auto fields =
      std::tuple{required("id", &Node::id), optional("repository", &Node::repository),
                 defaulted("deps", &Node::deps)};
};

namespace {

struct Case {
  std::string document;
  // Empty: the document decodes.
  std::string error;
};

// ASSERT_FALSE returns from this helper on an unexpected success. error() is therefore read only
// from failed results, and the remaining rows of that table go unchecked.
template <class T> void check_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    Result<T> decoded = decode<T>(c.document);
    if (c.error.empty()) {
      EXPECT_TRUE(decoded) << c.document << " -> " << decoded.error().message();
    } else {
      ASSERT_FALSE(decoded) << c.document;
      EXPECT_EQ(decoded.error().message(), c.error) << c.document;
    }
  }
}

// Each error names the kind of value found and, for scalars, the value itself. A top-level value
// of the wrong kind names the struct instead. A second document after the first is refused as
// trailing characters, and empty input fails at the end of input.
TEST(JsonRecord, DistTagsTable) {
  check_cases<DistTags>({
      {R"({"latest":"1.0.0"})", ""},
      {R"({"latest":"1.0.0","next":"2.0.0","beta":{"x":[1,2,{"y":null}]}})", ""},
      {R"({})", "missing field `latest`"},
      {R"({"latest":null})", "invalid type: null, expected a string"},
      {R"({"latest":5})", "invalid type: integer `5`, expected a string"},
      {R"({"latest":true})", "invalid type: boolean `true`, expected a string"},
      {R"(null)", "invalid type: null, expected struct DistTags"},
      {R"("text")", "invalid type: string \"text\", expected struct DistTags"},
      {R"(["1.0.0"])", "invalid type: sequence, expected struct DistTags"},
      {R"({"latest":"1"} {"latest":"2"})", "trailing characters"},
      {"", "EOF while parsing a value"},
  });
  // Without deny_duplicates the later value wins.
  Result<DistTags> twice = decode<DistTags>(R"({"latest":"1","latest":"2"})");
  ASSERT_TRUE(twice);
  EXPECT_EQ(twice->latest, "2");
}

// Errors from nested records surface with the nested record's own message. The integer rows tell
// range apart from type: -1 for a u64 is an invalid value, 1.5 is an invalid type, and
// 18446744073709551615, the largest u64, does not fit the i64 offset.
TEST(JsonRecord, NestedPackageTable) {
  check_cases<Package>({
      {R"({"name":"a","dist-tags":{"latest":"1"}})", ""},
      {R"({"name":"a","dist-tags":{"latest":"1"},"name":"b"})", "duplicate field `name`"},
      {R"({"name":"a","dist-tags":null})", "invalid type: null, expected struct DistTags"},
      {R"({"name":"a","dist-tags":{}})", "missing field `latest`"},
      {R"({"name":"a","dist-tags":{"latest":"1"},"versions":null})",
       "invalid type: null, expected a map"},
      {R"({"name":"a","dist-tags":{"latest":"1"},"keywords":"x"})",
       "invalid type: string \"x\", expected a sequence"},
      {R"({"name":"a","dist-tags":{"latest":"1"},"keywords":["x",1]})",
       "invalid type: integer `1`, expected a string"},
      {R"({"name":"a","dist-tags":{"latest":"1"},"versions":{"1":{}}})", "missing field `version`"},
      {R"({"name":"a","dist-tags":{"latest":"1"},"versions":{"1":{"version":"1","dist":null}}})",
       ""},
      {R"({"name":"a","dist-tags":{"latest":"1"},"versions":{"1":{"version":"1","deprecated":null}}})",
       "invalid type: null, expected a boolean"},
      {R"({"name":"a","dist-tags":{"latest":"1"},"versions":{"1":{"version":"1","dist":{"fileCount":-1}}}})",
       "invalid value: integer `-1`, expected u64"},
      {R"({"name":"a","dist-tags":{"latest":"1"},"versions":{"1":{"version":"1","dist":{"fileCount":1.5}}}})",
       "invalid type: floating point `1.5`, expected u64"},
      {R"({"name":"a","dist-tags":{"latest":"1"},"offset":18446744073709551615})",
       "invalid value: integer `18446744073709551615`, expected i64"},
      {R"({"name":"a","dist-tags":{"latest":"1"},"score":"high"})",
       "invalid type: string \"high\", expected f64"},
  });
}

TEST(JsonRecord, DecodesEveryMemberKind) {
  Result<Package> package = decode<Package>(R"({
    "name": "left-pad", "dist-tags": {"latest": "1.3.0"}, "offset": -3, "score": 2,
    "keywords": ["pad", "str\u00e9"],
    "versions": {
      "1.0.0": {"version": "1.0.0", "dist": {"tarball": null, "fileCount": 7}},
      "0.9.0": {"version": "0.9.0", "dependencies": {"b": "^1", "a": "~2"}, "deprecated": true}
    }
  })");
  ASSERT_TRUE(package) << package.error().message();
  EXPECT_EQ(package->name, "left-pad");
  EXPECT_EQ(package->dist_tags.latest, "1.3.0");
  EXPECT_EQ(package->offset, -3);
  EXPECT_EQ(package->score, 2.0);
  EXPECT_EQ(package->keywords, (std::vector<std::string>{"pad", "str\xC3\xA9"}));
  ASSERT_EQ(package->versions.size(), 2U);
  // Document order is kept.
  EXPECT_EQ(package->versions[0].first, "1.0.0");
  EXPECT_EQ(package->versions[1].first, "0.9.0");
  const Version& first = package->versions[0].second;
  ASSERT_TRUE(first.dist.has_value());
  EXPECT_FALSE(first.dist->tarball.has_value());
  EXPECT_EQ(first.dist->file_count, 7U);
  const Version& second = package->versions[1].second;
  EXPECT_FALSE(second.dist.has_value());
  EXPECT_TRUE(second.deprecated);
  EXPECT_EQ(second.dependencies, (std::map<std::string, std::string>{{"a", "~2"}, {"b", "^1"}}));
}

// The outer vector accepts objects and arrays side by side as its elements. A top-level object,
// where the vector expects a sequence, fails as a map.
TEST(JsonRecord, ArrayFormTable) {
  check_cases<std::vector<Node>>({
      {R"([{"id":"a"},["b",null,["a"]],["c","https://x"],["d",null]])", ""},
      {R"([["e"]])", "invalid length 1, expected struct Node with 3 elements"},
      {R"([[]])", "invalid length 0, expected struct Node with 3 elements"},
      {R"([["f",null,[],"surplus"]])", "invalid length 4, expected fewer elements in array"},
      {R"([["g",5]])", "invalid type: integer `5`, expected a string"},
      {R"({"id":"a"})", "invalid type: map, expected a sequence"},
  });
  Result<std::vector<Node>> nodes = decode<std::vector<Node>>(R"([["b",null,["a"]],{"id":"c"}])");
  ASSERT_TRUE(nodes);
  ASSERT_EQ(nodes->size(), 2U);
  EXPECT_EQ((*nodes)[0].id, "b");
  EXPECT_EQ((*nodes)[0].deps, std::vector<std::string>{"a"});
  EXPECT_EQ((*nodes)[1].id, "c");
}

TEST(JsonRecord, EscapedKeysMatchTheirUnescapedNames) {
  check_cases<DistTags>({
      {R"({"lat\u0065st":"1.0.0"})", ""},
      {R"({"a\"latest":"x","latest":"1.0.0"})", ""},
      {R"({"latest\\":"1.0.0"})", "missing field `latest`"},
      {R"({"lat\uZZZZest":"1.0.0"})", "invalid JSON: Problem while parsing a string"},
  });
  check_cases<Package>({
      {R"({"name":"a","dist-tags":{"latest":"1"},"n\u0061me":"b"})", "duplicate field `name`"},
  });
  Result<std::map<std::string, std::string>> keys =
      decode<std::map<std::string, std::string>>(R"({"plain":"1","t\tab\"q":"2"})");
  ASSERT_TRUE(keys) << keys.error().message();
  EXPECT_EQ(*keys, (std::map<std::string, std::string>{{"plain", "1"}, {"t\tab\"q", "2"}}));
}

TEST(JsonRecord, PaddedDocumentsDecodeInPlaceOrFromACopy) {
  // A buffer whose bytes after the document are not JSON: only the document may be read.
  std::string buffer = R"({"latest":"1.0.0"})";
  std::size_t size = buffer.size();
  buffer += std::string(simdjson::SIMDJSON_PADDING, '}');
  // Padded carries the buffer, the document's length and how many bytes the buffer holds. The loop
  // tries no spare bytes, one spare byte and full simdjson padding, and each must decode the same
  // way.
  for (std::size_t padded : {size, size + 1, buffer.size()}) {
    Result<DistTags> tags = decode<DistTags>(Padded{buffer.data(), size, padded});
    ASSERT_TRUE(tags) << padded << ": " << tags.error().message();
    EXPECT_EQ(tags->latest, "1.0.0");
  }
  // A short document after a long one through the same reused parser.
  std::string longer = R"({"latest":"2.0.0","x":")" + std::string(1 << 20, 'x') + R"("})";
  ASSERT_TRUE(decode<DistTags>(longer));
  // A view one byte short of the document drops the object's closing brace. This decode must
  // therefore fail, even though every byte after it in the buffer is '}'.
  Result<DistTags> truncated = decode<DistTags>(Padded{buffer.data(), size - 1, buffer.size()});
  ASSERT_FALSE(truncated);
}

TEST(JsonRecord, LargeDocumentIsStreamed) {
  // A registry-sized document: only the wanted members are read.
  std::string document = R"({"name":"big","dist-tags":{"latest":"9.9.9"},"versions":{)";
  // Each of the 20000 versions carries a 400-byte readme that Version does not declare. This
  // pushes the document past the 8 MiB asserted below, yet only version and dependencies are kept.
  for (int i = 0; i < 20000; ++i) {
    if (i > 0)
      document += ',';
    document += R"("1.0.)" + std::to_string(i) + R"(":{"version":"1.0.)" + std::to_string(i) +
                R"(","readme":")" + std::string(400, 'r') + R"(","dependencies":{"x":"1"}})";
  }
  document += "}}";
  ASSERT_GT(document.size(), 8U << 20);
  Result<Package> package = decode<Package>(document);
  ASSERT_TRUE(package) << package.error().message();
  EXPECT_EQ(package->versions.size(), 20000U);
  EXPECT_EQ(package->versions.back().second.version, "1.0.19999");
}

} // namespace
} // namespace bramix::json
