/*
 * Checks the versions, tags and refs that remote services answer with against one character
 * grammar per ecosystem, and renders server text for messages. fits_grammar picks the rule for a
 * grammar. accept_remote turns a refusal into an error whose quoted text passes through
 * escape_control, and accept_remote_answer applies that check to a fetched result. in_warning_line
 * escapes a warning's text only when standard error is a terminal.
 */
#include "plugin/remote_text.hpp"

#include "platform/git_ref.hpp"
#include "platform/term/terminal.hpp"
#include "platform/text.hpp"

#include <fmt/format.h>

namespace bramix::plugin {

namespace {

bool ascii_alnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool only_chars(std::string_view text, std::string_view punctuation) {
  for (char c : text)
    if (!ascii_alnum(c) && punctuation.find(c) == std::string_view::npos)
      return false;
  return true;
}

bool image_tag(std::string_view text) {
  // A tag over 128 bytes, or one starting with "." or "-", is refused; text[0] exists because
  // fits_grammar refuses empty text first.
  if (text.size() > 128 || (!ascii_alnum(text[0]) && text[0] != '_'))
    return false;
  return only_chars(text, "_.-");
}

// `git check-ref-format` of "refs/tags/{text}"; the lone "@" is refused too, as git refuses it as
// a name of its own.
bool git_ref_format(std::string_view text) {
  return text != "@" && git_ref::valid_below_refs(text);
}

// The characters that would change a workflow line or a shell word around the ref.
bool shell_and_yaml_safe(std::string_view text) {
  // Any quote, backtick, "$", ";" or backslash anywhere refuses the ref.
  if (text.find_first_of("'\"`$;\\") != std::string_view::npos)
    return false;
  auto words = text::split_whitespace(text);
  // A blank anywhere, leading or trailing included, leaves more than one word or a word shorter
  // than the text: " v1" gives one word of 2 bytes against 3.
  return words.size() == 1 && words[0].size() == text.size();
}

struct GrammarName {
  const char* what;
  const char* name;
};

GrammarName grammar_name(RemoteGrammar grammar) {
  // GitRef breaks out to the return after the switch, which also answers any value outside the
  // enum.
  switch (grammar) {
  case RemoteGrammar::Npm:
    return {"version", "npm version"};
  case RemoteGrammar::Cargo:
    return {"version", "Cargo version"};
  case RemoteGrammar::Pep440:
    return {"version", "PEP 440 version"};
  case RemoteGrammar::ImageTag:
    return {"tag", "image tag"};
  case RemoteGrammar::GitRef:
    break;
  }
  return {"ref", "git ref"};
}

void escape_byte(std::string& out, unsigned char byte) {
  switch (byte) {
  case '\n':
    out += "\\n";
    return;
  case '\r':
    out += "\\r";
    return;
  case '\t':
    out += "\\t";
    return;
  default:
    out += fmt::format("\\x{:02x}", byte);
  }
}

} // namespace

bool fits_grammar(RemoteGrammar grammar, std::string_view text) {
  if (text.empty())
    return false;
  switch (grammar) {
  // Npm and Cargo share one character set; for the three version grammars only the characters are
  // checked, not their order.
  case RemoteGrammar::Npm:
  case RemoteGrammar::Cargo:
    return only_chars(text, ".-+");
  case RemoteGrammar::Pep440:
    return only_chars(text, ".-_+!");
  case RemoteGrammar::ImageTag:
    return image_tag(text);
  case RemoteGrammar::GitRef:
    return git_ref_format(text) && shell_and_yaml_safe(text);
  }
  return false;
}

Result<> accept_remote(RemoteGrammar grammar, std::string_view text) {
  if (fits_grammar(grammar, text))
    return {};
  auto [what, name] = grammar_name(grammar);
  return fail(fmt::format("refused the registry's answer: newest {} '{}' is not a valid {}", what,
                          escape_control(text), name));
}

Result<std::string> accept_remote_answer(RemoteGrammar grammar, Result<std::string> answer) {
  // A failed fetch passes through unchanged, keeping its own error.
  if (!answer)
    return answer;
  if (auto accepted = accept_remote(grammar, *answer); !accepted)
    return fail(std::move(accepted.error()));
  return answer;
}

std::string escape_control(std::string_view text) {
  // Bytes that are no UTF-8 are shown as numbers too: a terminal may read them as controls.
  bool utf8 = text::is_valid_utf8(text);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto byte = static_cast<unsigned char>(text[i]);
    if (byte == '\\')
      out += "\\\\";
    else if (byte < 0x20 || byte == 0x7f || (byte >= 0x80 && !utf8))
      escape_byte(out, byte);
    else if (byte == 0xc2 && i + 1 < text.size() &&
             static_cast<unsigned char>(text[i + 1]) < 0xa0) {
      out += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(text[i + 1]));
      ++i;
    } else
      out += static_cast<char>(byte);
  }
  return out;
}

std::string in_warning_line(std::string_view text) {
  // The terminal test runs once, on the first call, and its answer is kept for the rest of the
  // process.
  static const bool terminal = term::is_terminal(term::Stream::Err);
  return terminal ? text::escape_controls_in_line(text) : std::string(text);
}

} // namespace bramix::plugin
