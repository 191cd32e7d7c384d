/*
 * Reads Poetry constraint strings into alternatives, each a pep440 SpecifierSet, and tests
 * versions against them. parse_constraint cuts the text at "|" or "||", and parse_alternative
 * splits each alternative into operator and operand parts. add_part turns each part into
 * specifiers: wildcards add none, "^" and "~" add a ">=V" and "<upper" pair from caret_upper or
 * tilde_upper, and the rest are rewritten as PEP 440 text for pep440::parse_specifiers. allows
 * accepts a version when any alternative contains it, so an alternative left empty by "*" admits
 * everything.
 */
#include "platform/versioning/poetry.hpp"

#include "platform/versioning/blank.hpp"

#include <algorithm>
#include <string>

namespace bramix::versioning::poetry {

namespace {

using pep440::Number;
using pep440::Op;
using pep440::Specifier;
using pep440::SpecifierSet;
using pep440::Version;

Number plus_one(Number n) {
  auto& d = n.digits;
  auto i = d.size();
  // A decimal increment with carry on the digit string: "199" becomes "200".
  while (i > 0 && d[i - 1] == '9')
    d[--i] = '0';
  // When every digit carried, a digit is prepended: "99" becomes "100".
  if (i == 0)
    d.insert(d.begin(), '1');
  else
    ++d[i - 1];
  return n;
}

bool is_zero(const Number& n) {
  return n == Number{};
}

// Epoch and the first `keep` release numbers of `v`, the last of them raised by one.
Version raised(const Version& v, std::size_t keep) {
  Version out;
  out.epoch = v.epoch;
  // keep lies between 1 and the release size, as the size checks in caret_upper and tilde_upper
  // ensure. Pre, post, dev and local parts are dropped.
  out.release.assign(v.release.begin(), v.release.begin() + static_cast<std::ptrdiff_t>(keep));
  out.release.back() = plus_one(out.release.back());
  return out;
}

bool is_operator_char(char c) {
  return c == '^' || c == '~' || c == '=' || c == '<' || c == '>' || c == '!';
}

bool is_wildcard_char(char c) {
  return c == 'x' || c == 'X' || c == '*';
}

// "*", "x", "v*.*" and the like: any version.
bool is_any(std::string_view text) {
  if (text.starts_with('v'))
    text.remove_prefix(1);
  if (text.empty())
    return false;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (i % 2 == 0 ? !is_wildcard_char(text[i]) : text[i] != '.')
      return false;
  // Wildcards sit at even positions and dots at odd ones, and the odd length makes the text end on
  // a wildcard: "x.*" passes, while "*." and "v" fail.
  return text.size() % 2 == 1;
}

// "1.2.x", "1.x.*" as "1.2.*", "1.*"; other texts unchanged.
std::string with_star_wildcard(std::string_view text) {
  auto base = text;
  // Strips trailing ".x" or ".*" pairs repeatedly, so "1.x.*" loses both and becomes "1.*".
  while (base.size() >= 2 && is_wildcard_char(base.back()) && base[base.size() - 2] == '.')
    base.remove_suffix(2);
  if (base.size() == text.size())
    return std::string(text);
  return std::string(base) + ".*";
}

// The PEP 440 spelling of a Poetry operator written before a plain version; empty when the
// operator is unknown.
std::string_view pep440_operator(std::string_view op) {
  // A bare version means exactly that version.
  if (op.empty() || op == "=")
    return "==";
  if (op == "<>")
    return "!=";
  for (std::string_view known : {"==", "!=", "<", ">", "<=", ">=", "~="})
    if (op == known)
      return known;
  // "===" and any other operator outside the list yield empty, and add_part then fails.
  return {};
}

// Adds the specifiers of one part ("^1.2", ">= 3", "1.*", "*") to `set`; false when malformed.
bool add_part(std::string_view op, std::string_view operand, SpecifierSet& set) {
  // Only a wildcard without an operator means any version; it adds no specifier.
  if (op.empty() && is_any(operand))
    return true;
  if (op == "^" || op == "~") {
    auto version = pep440::parse_version(operand);
    if (!version)
      return false;
    // "^1.2" becomes ">=1.2" and "<2".
    auto upper = op == "^" ? caret_upper(*version) : tilde_upper(*version);
    set.specifiers.push_back(Specifier{Op::GreaterEq, std::move(*version), false, {}});
    set.specifiers.push_back(Specifier{Op::Less, std::move(upper), false, {}});
    return true;
  }
  auto pep_op = pep440_operator(op);
  if (pep_op.empty())
    return false;
  // Only "==" and "!=" take a prefix, so only their operands get the ".*" spelling.
  auto written =
      pep_op == "==" || pep_op == "!=" ? with_star_wildcard(operand) : std::string(operand);
  auto parsed = pep440::parse_specifiers(std::string(pep_op) + written);
  if (!parsed || parsed->specifiers.size() != 1)
    return false;
  set.specifiers.push_back(std::move(parsed->specifiers.front()));
  return true;
}

// The parts of one alternative, joined by "," or blanks; an operator may stand apart from its
// version (">= 1.0").
std::optional<SpecifierSet> parse_alternative(std::string_view text) {
  SpecifierSet set;
  bool any_part = false;
  std::size_t i = 0;
  auto skip_blanks = [&](bool commas_too) {
    while (i < text.size()) {
      if (auto n = blank::at(text, i, blank::Set::Python))
        i += n;
      else if (commas_too && text[i] == ',')
        ++i;
      else
        break;
    }
  };
  while (true) {
    // Commas and blanks between parts are skipped together, so ">=1, <2" and ">=1 <2" read alike.
    skip_blanks(true);
    if (i == text.size())
      break;
    auto start = i;
    while (i < text.size() && is_operator_char(text[i]))
      ++i;
    auto op = text.substr(start, i - start);
    // Only blanks may separate an operator from its operand: ">= 1.0" works, while ">=,1.0" leaves
    // an empty operand and fails.
    skip_blanks(false);
    start = i;
    while (i < text.size() && text[i] != ',' && blank::at(text, i, blank::Set::Python) == 0)
      ++i;
    auto operand = text.substr(start, i - start);
    if (operand.empty() || !add_part(op, operand, set))
      return std::nullopt;
    any_part = true;
  }
  if (!any_part)
    return std::nullopt;
  return set;
}

} // namespace

Version caret_upper(const Version& version) {
  const auto& r = version.release;
  if (!is_zero(r[0]) || r.size() == 1)
    return raised(version, 1);
  // For "^0.0.3", both leading numbers are zero and the release has three numbers, so the patch is
  // raised, giving 0.0.4.
  if (!is_zero(r[1]) || r.size() == 2)
    return raised(version, 2);
  return raised(version, 3);
}

Version tilde_upper(const Version& version) {
  return raised(version, version.release.size() == 1 ? 1 : 2);
}

std::optional<Constraint> parse_constraint(std::string_view text) {
  Constraint out;
  std::size_t pos = 0;
  while (true) {
    auto bar = text.find('|', pos);
    // For the last alternative bar is npos, and substr then takes the rest of the text.
    auto alternative = parse_alternative(text.substr(pos, bar - pos));
    if (!alternative)
      return std::nullopt;
    out.alternatives.push_back(std::move(*alternative));
    if (bar == std::string_view::npos)
      break;
    pos = bar + 1;
    // One extra bar is skipped, so "||" and "|" both separate; a third bar opens an empty
    // alternative, which fails.
    if (pos < text.size() && text[pos] == '|')
      ++pos;
  }
  return out;
}

bool allows(const Constraint& constraint, const Version& version) {
  return std::any_of(constraint.alternatives.begin(), constraint.alternatives.end(),
                     [&](const SpecifierSet& set) { return pep440::contains(set, version); });
}

} // namespace bramix::versioning::poetry
