#pragma once

#include "platform/error.hpp"

#include <string>
#include <string_view>

// Checks on the texts that registries and code hosts answer with before any of them reaches a
// manifest: a newest version, tag or ref is taken only when it fits its ecosystem's grammar, so a
// hostile answer can never add a line, an option or a quote to a file a plugin rewrites.
namespace bramix::plugin {

// The grammar a remote text must fit.
enum class RemoteGrammar {
  Npm,      // SemVer characters: ASCII letters, digits, ".", "-", "+"
  Cargo,    // the same characters
  Pep440,   // ASCII letters, digits, ".", "-", "_", "+", "!"
  ImageTag, // [A-Za-z0-9_][A-Za-z0-9_.-]{0,127}
  GitRef,   // what `git check-ref-format` accepts, without blanks, quotes, "$", ";" or "\"
};

// Whether `text` fits `grammar`; an empty text never does.
bool fits_grammar(RemoteGrammar grammar, std::string_view text);

// Success when `text` fits; otherwise the error "refused the registry's answer: newest {what}
// '{text}' is not a valid {grammar name}", the text shown with `escape_control`.
Result<> accept_remote(RemoteGrammar grammar, std::string_view text);

// `answer` itself when it failed or fits; the refusal above otherwise.
Result<std::string> accept_remote_answer(RemoteGrammar grammar, Result<std::string> answer);

// `text` safe to print: backslashes doubled, control characters (C0, DEL, C1) written as "\n",
// "\r", "\t" or "\xHH" / "\u{HH}"; everything else as it is.
std::string escape_control(std::string_view text);

// A server's text (an answer's body, a child's report of what a server said) as it may stand in
// a one-line warning on standard error. On a terminal its line breaks are written as "\n" and
// "\r", and its other controls made visible, so it can neither draw a line of its own nor act
// on the terminal; through a pipe it is passed on as it came, as every other text.
std::string in_warning_line(std::string_view text);

} // namespace bramix::plugin
