#pragma once

#include "platform/versioning/pep440.hpp"

#include <optional>
#include <string_view>
#include <vector>

// Poetry's version constraints, read on PEP 440 versions.
namespace bramix::versioning::poetry {

// A constraint as alternatives ("||"), each a set of specifiers that must all admit a version;
// an alternative without specifiers admits every version ("*").
struct Constraint {
  std::vector<pep440::SpecifierSet> alternatives; // never empty
};

// Poetry's grammar: "^V" and "~V" (the caret and tilde ranges), "V.*" and "V.x" (a prefix), a
// bare version (exactly that version), "*" (any), "=V" and "<>V" beside the PEP 440 operators,
// "," or blanks between the parts of an alternative, "||" (or "|") between alternatives.
// Absent when any part is malformed or an alternative is empty.
std::optional<Constraint> parse_constraint(std::string_view text);

// Whether some alternative of `constraint` admits `version`.
bool allows(const Constraint& constraint, const pep440::Version& version);

// The exclusive upper bound of "^V": the major number raised when it is not zero or is all V
// names, else the minor one when it is not zero or V names no patch, else the patch number;
// the numbers after the raised one dropped, the epoch kept ("^1.2" below "2", "^0.2.3" below
// "0.3", "^0.0.3" below "0.0.4", "^0.0" below "0.1", "^0" below "1").
pep440::Version caret_upper(const pep440::Version& version);

// The exclusive upper bound of "~V": the minor number raised ("~1.2.3" and "~1.2" below "1.3"),
// the major one when V names only that ("~1" below "2").
pep440::Version tilde_upper(const pep440::Version& version);

} // namespace bramix::versioning::poetry
