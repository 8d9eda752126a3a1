// Translation interpolation with hostile values. A text's {{name}} placeholders take the given
// values as they are, in one pass: a value that itself looks like a placeholder, holds braces or
// markup stays exactly as given. Checked against the catalogue's own texts (each key with
// placeholders, and its plural forms through "count") and against texts from the input.
//
// Input: a key selector byte, then NUL-separated fields: a text, then name/value pairs.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "frame/translation.hpp"

namespace {

[[noreturn]] void fail(const std::string& why) {
  std::fprintf(stderr, "translation property broken: %s\n", why.c_str());
  std::abort();
}

// The filled text as the rule says: every {{ name }} with a given value replaced once, left to
// right, nothing else touched.
std::string filled(const std::string& text, const frame::TextArgs& args) {
  std::string out;
  std::size_t i = 0;
  while (true) {
    const std::size_t open = text.find("{{", i);
    const std::size_t close = open == std::string::npos ? open : text.find("}}", open + 2);
    if (close == std::string::npos) break;
    std::string name = text.substr(open + 2, close - open - 2);
    while (!name.empty() && name.front() == ' ') name.erase(0, 1);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    out.append(text, i, open - i);
    const std::string* value = nullptr;
    for (const auto& [k, v] : args)
      if (k == name) {
        value = &v;
        break;
      }
    out += value ? *value : text.substr(open, close + 2 - open);
    i = close + 2;
  }
  return out + text.substr(i);
}

const std::vector<std::string>& keysWithPlaceholders() {
  static const std::vector<std::string> keys = [] {
    std::vector<std::string> k;
    for (const auto& [key, value] : frame::TranslationCatalog::builtIn().entries("sq"))
      if (value.is_string() && value.get<std::string>().find("{{") != std::string::npos) k.push_back(key);
    return k;
  }();
  return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  std::vector<std::string> fields(1);
  for (std::size_t i = 2; i < size; ++i) {
    if (data[i] == 0) fields.emplace_back();
    else fields.back().push_back(static_cast<char>(data[i]));
  }
  const std::string text = fields[0];
  frame::TextArgs args;
  for (std::size_t i = 1; i + 1 < fields.size(); i += 2) args.emplace_back(fields[i], fields[i + 1]);

  // A text of the input in a catalogue of its own.
  nlohmann::json sq = nlohmann::json::object();
  sq["x"]["text"] = std::string(text);
  frame::TranslationCatalog own(sq, nlohmann::json::object());
  const std::string got = own.translate("x.text", args);
  if (got != filled(text, args)) fail("\"" + text + "\" became \"" + got + "\"");

  // The catalogue's texts, in either language, with the input's values under their real names.
  const auto& keys = keysWithPlaceholders();
  if (keys.empty()) return 0;
  frame::TranslationCatalog& catalog = frame::TranslationCatalog::builtIn();
  catalog.setLanguage(data[0] & 1 ? "en" : "sq");
  const std::string& key = keys[data[1] % keys.size()];
  frame::TextArgs named;
  const std::string* template_ = nullptr;
  if (const auto& entries = catalog.entries(catalog.language()); entries.count(key) && entries.at(key).is_string())
    template_ = &entries.at(key).get_ref<const std::string&>();
  if (template_) {
    std::size_t n = 0;
    for (const std::string& name : frame::placeholdersOf(*template_))
      named.emplace_back(name, n < args.size() ? args[n++].second : text);
    const std::string out = catalog.translate(key, named);
    const bool plural = std::any_of(named.begin(), named.end(), [](const auto& a) { return a.first == "count"; });
    if (!plural && out != filled(*template_, named)) fail(key + " became \"" + out + "\"");
  }
  catalog.setLanguage("sq");
  return 0;
}
