#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Python package versions and version specifiers.
namespace bramix::versioning::pep440 {

enum class PreKind { Alpha, Beta, Rc };

// A non-negative integer of any size (Python reads version numbers without a limit), held as
// its decimal digits without leading zeros; "0" for zero.
struct Number {
  std::string digits = "0";

  friend bool operator==(const Number& a, const Number& b) = default;
};

// Negative, zero or positive as `a` is less than, equal to or greater than `b`.
int compare(const Number& a, const Number& b);

// A parsed version in normal form: numbers without their written leading zeros, pre-release
// labels reduced to a/b/rc, local segments lower-cased.
struct Version {
  Number epoch;
  std::vector<Number> release; // never empty
  std::optional<PreKind> pre_kind;
  Number pre_number; // meaningful only with `pre_kind`
  std::optional<Number> post;
  std::optional<Number> dev;
  std::vector<std::string> local; // empty when the version has no local part

  bool is_prerelease() const { return pre_kind.has_value() || dev.has_value(); }
  bool is_postrelease() const { return post.has_value(); }
};

enum class Op { Compatible, Equal, NotEqual, LessEq, GreaterEq, Less, Greater, Arbitrary };

// One specifier. `prefix` marks "==V.*" and "!=V.*" (only epoch and release then count);
// `text` holds the operand of "===" as written.
struct Specifier {
  Op op = Op::Equal;
  Version version;
  bool prefix = false;
  std::string text;
};

// Comma-separated specifiers, all of which must admit a version.
struct SpecifierSet {
  std::vector<Specifier> specifiers;
};

// A version by the standard's permissive grammar (a leading "v", case and separator variants,
// implicit numbers, surrounding blanks, numbers of any size). Absent when the text is no version.
std::optional<Version> parse_version(std::string_view text);

// One or more specifiers separated by commas (empty items between commas are skipped).
// Absent when any item is malformed or there is none; Poetry's "^1.0", "~1.0" and a bare "*"
// are not specifiers.
std::optional<SpecifierSet> parse_specifiers(std::string_view text);

// Whether every specifier admits `version`, by the standard's rules (zero padding, local
// versions, exclusive "<" and ">"), without excluding pre-releases by default.
bool contains(const SpecifierSet& set, const Version& version);

// Negative, zero or positive as `a` sorts before, equal to or after `b`.
int compare(const Version& a, const Version& b);

// The normal form, such as "1!2.0rc1.post2.dev3+ubuntu.1".
std::string normalized(const Version& v);

} // namespace bramix::versioning::pep440
