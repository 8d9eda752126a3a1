// The HTML writer: whatever strings a view puts into texts, attribute names and values and island
// keys, the written markup must parse to exactly the tree that was built, no element or attribute
// more or less, and the page written as islands must assemble to the same markup.
//
// The input is a small program that builds a tree. The expected tree follows the writer's rules
// (elements that could run or load script are left out, void elements hold nothing, a textarea
// holds its value and its text children only, a secret value is never written, NUL characters
// are dropped). The parser below reads the writer's output strictly, the way an HTML parser reads
// it in a <body>: names are case-insensitive, a second attribute of the same name would be
// dropped, only the writer's character references are accepted, a textarea holds text only, a
// textarea or pre loses a leading newline, carriage returns become newlines. Tags whose nesting
// the parser rearranges (p, a, button, form, tables) are not built: views never nest them so.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ui/element.hpp"
#include "ui/html_writer.hpp"

namespace {

struct Node {
  bool text = false;
  std::string name;  // tag, or the text
  std::vector<std::pair<std::string, std::string>> attrs;
  std::vector<Node> children;
  bool operator==(const Node&) const = default;
};

[[noreturn]] void fail(const std::string& why, const std::string& html) {
  std::fprintf(stderr, "html property broken: %s\nmarkup: %s\n", why.c_str(), html.c_str());
  std::abort();
}

bool isVoid(const std::string& t) { return t == "input" || t == "img" || t == "br" || t == "hr" || t == "meta" || t == "link"; }
bool isForbidden(const std::string& t) {
  return t == "script" || t == "style" || t == "iframe" || t == "object" || t == "embed" || t == "base" || t == "meta" ||
         t == "link";
}
std::string lower(std::string s) {
  for (char& c : s) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return s;
}
std::string noNul(const std::string& s) {
  std::string out;
  for (char c : s) if (c != '\0') out.push_back(c);
  return out;
}

void addText(std::vector<Node>& children, const std::string& text) {
  if (text.empty()) return;
  if (!children.empty() && children.back().text) {
    children.back().name += text;
  } else {
    children.push_back(Node{true, text, {}, {}});
  }
}

// What the page should hold for an element the writer is given.
void expect(const ui::Element& e, std::vector<Node>& out) {
  if (e.isText()) return addText(out, noNul(e.text()));
  if (isForbidden(e.tag())) return;
  Node n;
  n.name = lower(e.tag());
  const std::string* type = e.attr("type");
  const bool secret = e.hasAttr("data-secret") || (e.tag() == "input" && type && lower(*type) == "password");
  std::string textareaValue;
  for (const auto& [k, v] : e.attrs()) {
    if (k == "data-island") continue;
    if (k == "value" && (e.tag() == "textarea" || secret)) {
      if (!secret) textareaValue = noNul(v);
      continue;
    }
    n.attrs.emplace_back(lower(k), noNul(v));
  }
  if (!isVoid(e.tag())) {
    addText(n.children, textareaValue);
    for (const auto& c : e.children())
      if (e.tag() != "textarea" || c.isText()) expect(c, n.children);
  }
  out.push_back(std::move(n));
}

// ---- a strict reader of the writer's output -----------------------------------------------------

class Reader {
 public:
  explicit Reader(const std::string& html) : s_(html) {}

  std::vector<Node> document() {
    std::vector<Node> out;
    content(out, "");
    if (i_ != s_.size()) fail("markup left after the last element", s_);
    return out;
  }

 private:
  // Text with the writer's character references; CR and CRLF read as LF, as the parser does.
  std::string decode(std::size_t from, std::size_t to, bool attribute) {
    std::string out;
    for (std::size_t k = from; k < to; ++k) {
      const char c = s_[k];
      if (c == '&') {
        static const std::pair<const char*, char> kRefs[] = {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'},
                                                            {"&quot;", '"'}, {"&#39;", '\''}, {"&#13;", '\r'}};
        bool known = false;
        for (const auto& [ref, ch] : kRefs) {
          const std::string_view r(ref);
          if (s_.compare(k, r.size(), r) == 0) {
            out.push_back(ch);
            k += r.size() - 1;
            known = true;
            break;
          }
        }
        if (!known) fail("a bare & or an unknown character reference", s_);
      } else if (c == '<' || c == '>' || (attribute && (c == '"' || c == '\''))) {
        fail("a raw markup character inside a text or value", s_);
      } else if (c == '\r') {
        if (k + 1 < to && s_[k + 1] == '\n') continue;
        out.push_back('\n');
      } else {
        out.push_back(c);
      }
    }
    return out;
  }

  static bool nameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == ':' || c == '_';
  }

  std::string name() {
    const std::size_t from = i_;
    while (i_ < s_.size() && nameChar(s_[i_])) ++i_;
    if (i_ == from) fail("a name expected", s_);
    return lower(s_.substr(from, i_ - from));
  }

  // Children up to the end tag of `parent` ("" for the document).
  void content(std::vector<Node>& out, const std::string& parent) {
    while (i_ < s_.size()) {
      const std::size_t lt = s_.find('<', i_);
      const std::size_t end = lt == std::string::npos ? s_.size() : lt;
      addText(out, decode(i_, end, false));
      i_ = end;
      if (i_ == s_.size()) break;
      if (s_.compare(i_, 2, "</") == 0) {
        i_ += 2;
        const std::string tag = name();
        if (tag != parent || i_ >= s_.size() || s_[i_] != '>') fail("an end tag that closes nothing open: " + tag, s_);
        ++i_;
        return;
      }
      ++i_;
      out.push_back(element());
    }
    if (!parent.empty()) fail("an element never closed: " + parent, s_);
  }

  Node element() {
    Node n;
    n.name = name();
    if (isForbidden(n.name)) fail("an element that runs or loads script: " + n.name, s_);
    while (i_ < s_.size() && s_[i_] == ' ') {
      ++i_;
      std::string key = name();
      for (const auto& [k, v] : n.attrs)
        if (k == key) fail("the attribute " + key + " twice (the page keeps one)", s_);
      std::string value;
      if (i_ < s_.size() && s_[i_] == '=') {
        if (s_.compare(i_, 2, "=\"") != 0) fail("an unquoted value", s_);
        i_ += 2;
        const std::size_t close = s_.find('"', i_);
        if (close == std::string::npos) fail("a value never closed", s_);
        value = decode(i_, close, true);
        i_ = close + 1;
      }
      n.attrs.emplace_back(std::move(key), std::move(value));
    }
    if (i_ >= s_.size() || s_[i_] != '>') fail("a start tag never closed", s_);
    ++i_;
    if (isVoid(n.name)) return n;
    if (n.name == "textarea" || n.name == "pre") {
      // The parser drops one newline right after the start tag.
      if (i_ < s_.size() && s_[i_] == '\n') ++i_;
      else if (s_.compare(i_, 2, "\r\n") == 0) i_ += 2;
      else if (i_ < s_.size() && s_[i_] == '\r') ++i_;
    }
    if (n.name == "textarea") {
      // Text only, up to the end tag.
      const std::size_t close = s_.find("</", i_);
      if (close == std::string::npos || lower(s_.substr(close, 11)) != "</textarea>") fail("a textarea never closed", s_);
      addText(n.children, decodeRcdata(i_, close));
      i_ = close + 11;
      return n;
    }
    content(n.children, n.name);
    return n;
  }

  // A textarea's content: markup characters are text there, so the writer must have escaped them.
  std::string decodeRcdata(std::size_t from, std::size_t to) {
    for (std::size_t k = from; k < to; ++k)
      if (s_[k] == '<' || s_[k] == '>') fail("markup inside a textarea (it shows as text)", s_);
    return decode(from, to, false);
  }

  const std::string& s_;
  std::size_t i_ = 0;
};

// ---- building a tree from the input -----------------------------------------------------------

class Program {
 public:
  Program(const std::uint8_t* d, std::size_t n) : d_(d), n_(n) {}
  bool more() const { return p_ < n_; }
  std::uint8_t byte() { return p_ < n_ ? d_[p_++] : 0; }
  // A string: a length byte, then that many characters (ASCII: the strings a view gets from
  // decoded JSON are valid UTF-8; this keeps the input's bytes from making invalid sequences).
  std::string str() {
    const std::size_t len = byte() % 48;
    std::string s;
    for (std::size_t k = 0; k < len && p_ < n_; ++k) s.push_back(static_cast<char>(d_[p_++] & 0x7f));
    return s;
  }

 private:
  const std::uint8_t* d_;
  std::size_t n_;
  std::size_t p_ = 0;
};

const char* const kTags[] = {"div", "span", "section", "label", "strong", "em",   "small", "textarea", "pre",
                             "input", "img", "br",     "hr",    "script", "style", "iframe", "meta",   "ul"};
const char* const kNames[] = {"class", "id", "value", "type", "href", "src", "data-secret", "title", "ID", "Value",
                              "HREF", "aria-label", "data-testid", "style", "disabled", "data-island"};

ui::Element build(Program& p, int depth) {
  ui::Element e = ui::Element::tagged(kTags[p.byte() % (sizeof kTags / sizeof kTags[0])]);
  while (p.more()) {
    switch (p.byte() % 8) {
      case 0:
        if (depth < 24) e.addChild(build(p, depth + 1));
        break;
      case 1:
        return e;
      case 2:
      case 3:
        e.addChild(ui::Element::textNode(p.str()));
        break;
      case 4: {
        const std::string name = kNames[p.byte() % (sizeof kNames / sizeof kNames[0])];
        e.setAttr(name, p.str());
        break;
      }
      case 5: {
        const std::string name = p.str();
        e.setAttr(name, p.str());
        break;
      }
      case 6:
        e = e | ui::island(p.str());
        break;
      case 7: {
        const std::string text = p.str();
        e = e | ui::value(text, p.byte());
        break;
      }
    }
  }
  return e;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Program program(data, size);
  const ui::Element root = ui::div(build(program, 0), ui::Element::textNode("end"));
  std::vector<Node> expected;
  expect(root, expected);

  const std::string html = ui::toHtml(root);
  Reader reader(html);
  const std::vector<Node> read = reader.document();
  if (read != expected) fail("the markup reads as another tree", html);

  const std::string assembled = ui::assemble(ui::writePage(root));
  if (assembled != html) fail("the islands assemble to other markup than the whole page: " + assembled, html);
  return 0;
}
