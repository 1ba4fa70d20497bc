/*
 * Turns Festival lexicon text into SourceEntry records. Reader is a small recursive parser for
 * s-expressions over a borrowed string_view, and ToEntry checks a parsed Node against the ("word"
 * pos (((phones) stress) ...)) shape. ParseEntryList parses each line on its own.
 * ParseAddedEntries searches the whole script for (lex.add.entry, skips forms on commented lines,
 * and reads the quoted expression after each one. Anything that fails to parse or has the wrong
 * shape is dropped silently.
 */
#include "festival_lexicon.h"

#include <cctype>
#include <memory>

namespace cmudict {
namespace {

// A parsed s-expression: an atom, a string or a list.
struct Node {
  // text holds an atom's characters or a string's contents; items is used only by lists.
  enum Kind { kAtom, kString, kList } kind = kAtom;
  std::string text;
  std::vector<Node> items;
};

class Reader {
 public:
  // text_ is only a view, so the text must outlive the reader; pos lets parsing start in the
  // middle of a text.
  explicit Reader(std::string_view text, std::size_t pos = 0) : text_(text), pos_(pos) {}

  // Parses one expression; false at the end or on malformed text.
  bool Read(Node* out) {
    SkipBlanks();
    if (pos_ >= text_.size()) return false;
    const char c = text_[pos_];
    if (c == '(') {
      ++pos_;
      out->kind = Node::kList;
      for (;;) {
        SkipBlanks();
        // A list with no closing paren fails; items already pushed stay in out.
        if (pos_ >= text_.size()) return false;
        if (text_[pos_] == ')') {
          ++pos_;
          return true;
        }
        Node item;
        if (!Read(&item)) return false;
        out->items.push_back(std::move(item));
      }
    }
    // A ')' where an expression should start is malformed.
    if (c == ')') return false;
    if (c == '"') {
      // The string runs to the next double quote, with no escape handling.
      const std::size_t end = text_.find('"', pos_ + 1);
      if (end == std::string_view::npos) return false;
      out->kind = Node::kString;
      out->text = std::string(text_.substr(pos_ + 1, end - pos_ - 1));
      pos_ = end + 1;
      return true;
    }
    // The quote mark is dropped, so '(a b) reads as (a b); this is how the entry after
    // (lex.add.entry is reached.
    if (c == '\'') {  // quote: read what follows
      ++pos_;
      return Read(out);
    }
    // An atom runs up to a blank or a paren, so "0)" yields the atom "0" and leaves the ')' for
    // the enclosing list.
    const std::size_t start = pos_;
    while (pos_ < text_.size() && !std::isspace(static_cast<unsigned char>(text_[pos_])) &&
           text_[pos_] != '(' && text_[pos_] != ')') {
      ++pos_;
    }
    out->kind = Node::kAtom;
    out->text = std::string(text_.substr(start, pos_ - start));
    return true;
  }
  std::size_t pos() const { return pos_; }

 private:
  void SkipBlanks() {
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      // A ';' comment runs to the end of the line; the newline is then skipped as a blank.
      if (c == ';') {
        while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
      } else if (std::isspace(static_cast<unsigned char>(c))) {
        ++pos_;
      } else {
        return;
      }
    }
  }

  std::string_view text_;
  std::size_t pos_;
};

// ("word" pos ((( phones ) stress) ...)) -> entry; false when the shape differs.
bool ToEntry(const Node& node, SourceEntry* out) {
  // The part of speech (item 1) may be any kind and is not checked.
  if (node.kind != Node::kList || node.items.size() != 3) return false;
  if (node.items[0].kind != Node::kString || node.items[2].kind != Node::kList) return false;
  out->word = node.items[0].text;
  out->syllables.clear();
  for (const Node& syllable : node.items[2].items) {
    if (syllable.kind != Node::kList || syllable.items.size() != 2) return false;
    const Node& phones = syllable.items[0];
    const Node& stress = syllable.items[1];
    if (phones.kind != Node::kList || stress.kind != Node::kAtom) return false;
    SourceSyllable s;
    for (const Node& phone : phones.items) {
      if (phone.kind != Node::kAtom) return false;
      s.phones.push_back(phone.text);
    }
    // "0" gives 0, "2" gives 2, and any other atom gives 1.
    s.stress = stress.text == "0" ? 0 : (stress.text == "2" ? 2 : 1);
    out->syllables.push_back(std::move(s));
  }
  // An entry with no syllables is rejected; on failure out may be half filled, but callers discard
  // it.
  return !out->syllables.empty();
}

}  // namespace

std::vector<SourceEntry> ParseEntryList(std::string_view text) {
  std::vector<SourceEntry> entries;
  std::size_t pos = 0;
  while (pos < text.size()) {
    // Each line is parsed alone, so an entry must fit on one line; header and comment lines fail
    // Read or ToEntry and are skipped.
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(pos, end - pos);
    // On a last line without a newline, pos becomes size + 1, which ends the loop.
    pos = end + 1;
    Reader reader(line);
    Node node;
    SourceEntry entry;
    if (reader.Read(&node) && ToEntry(node, &entry)) entries.push_back(std::move(entry));
  }
  return entries;
}

std::vector<SourceEntry> ParseAddedEntries(std::string_view script) {
  std::vector<SourceEntry> entries;
  constexpr std::string_view kForm = "(lex.add.entry";
  std::size_t pos = 0;
  while ((pos = script.find(kForm, pos)) != std::string_view::npos) {
    // Skip forms inside comments.
    const std::size_t lineStart = script.rfind('\n', pos);
    const std::string_view before =
        script.substr(lineStart == std::string_view::npos ? 0 : lineStart + 1,
                      pos - (lineStart == std::string_view::npos ? 0 : lineStart + 1));
    pos += kForm.size();
    // Any ';' earlier on the same line, even inside a string, makes the form count as commented
    // out; pos has already moved past it.
    if (before.find(';') != std::string_view::npos) continue;
    // The reader works on the whole script from just after the form name, so an added entry may
    // span several lines.
    Reader reader(script, pos);
    Node node;
    SourceEntry entry;
    if (reader.Read(&node) && ToEntry(node, &entry)) entries.push_back(std::move(entry));
  }
  return entries;
}

}  // namespace cmudict
