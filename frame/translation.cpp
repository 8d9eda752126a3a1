/*
 * Turns text keys into texts in the current language, with Albanian as the fallback. The two
 * nested JSON catalogues are flattened once into maps with dotted keys, and translate and list
 * read from these. translate also picks a plural form and fills in the placeholders. The t
 * function goes through the one shared catalogue, so a language change affects every later call.
 */
#include "frame/translation.hpp"

#include "core/numbers.hpp"

#include <cstdlib>

#include "frame/locales_data.hpp"

namespace frame {
namespace {

// Joins nested names with dots: {"pay": {"total": "X"}} becomes "pay.total". Arrays are stored
// whole, which is what list relies on, and an empty object leaves no entry.
void flatten(const nlohmann::json& node, const std::string& prefix, std::map<std::string, nlohmann::json>& out) {
  if (node.is_object()) {
    for (auto it = node.begin(); it != node.end(); ++it) {
      flatten(it.value(), prefix.empty() ? it.key() : prefix + "." + it.key(), out);
    }
  } else if (!prefix.empty()) {
    out[prefix] = node;
  }
}

// Copies the text piece by piece and swaps each placeholder for its argument. With name = Ana, "Hi
// {{ name }}!" has its braces at 3 and 11; "Hi " and "Ana" are appended, and the scan goes on at
// 13 for the "!". Inserted values are not scanned again, so braces inside an argument stay as they
// are.
std::string fill(const std::string& text, const TextArgs& args) {
  if (text.find("{{") == std::string::npos) return text;
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    auto open = text.find("{{", i);
    if (open == std::string::npos) break;
    auto close = text.find("}}", open + 2);
    if (close == std::string::npos) break;
    out.append(text, i, open - i);
    std::string name = text.substr(open + 2, close - open - 2);
    // Blanks inside the braces are allowed: {{ name }}.
    while (!name.empty() && name.front() == ' ') name.erase(name.begin());
    while (!name.empty() && name.back() == ' ') name.pop_back();
    bool found = false;
    for (const auto& [k, v] : args) {
      if (k == name) {
        out.append(v);
        found = true;
        break;
      }
    }
    // A placeholder without an argument stays in the text, braces included.
    if (!found) out.append(text, open, close + 2 - open);
    i = close + 2;
  }
  // Also carries over the rest of a text whose last opening braces are never closed.
  out.append(text, i, std::string::npos);
  return out;
}

}  // namespace

std::pair<std::string, std::string> arg(std::string name, std::string value) { return {std::move(name), std::move(value)}; }
std::pair<std::string, std::string> arg(std::string name, const char* value) { return {std::move(name), value ? value : ""}; }
std::pair<std::string, std::string> arg(std::string name, long long value) {
  return {std::move(name), std::to_string(value)};
}
std::pair<std::string, std::string> arg(std::string name, int value) { return {std::move(name), std::to_string(value)}; }

// Built on the first call and kept until the process ends.
TranslationCatalog& TranslationCatalog::builtIn() {
  static TranslationCatalog catalog(nlohmann::json::parse(locales::sqJson()), nlohmann::json::parse(locales::enJson()));
  return catalog;
}

TranslationCatalog::TranslationCatalog(const nlohmann::json& sq, const nlohmann::json& en) {
  flatten(sq, "", sq_);
  flatten(en, "", en_);
}

void TranslationCatalog::setLanguage(std::string_view code) {
  // Any other code is ignored and the current language stays.
  if (code == "sq" || code == "en") language_ = std::string(code);
}

const std::map<std::string, nlohmann::json>& TranslationCatalog::entries(std::string_view code) const {
  // Every code but "en" gets the Albanian entries.
  return code == "en" ? en_ : sq_;
}

const nlohmann::json* TranslationCatalog::lookup(std::string_view code, const std::string& key) const {
  const auto& m = entries(code);
  auto it = m.find(key);
  // A null entry counts as missing, so callers fall back as if the key were absent.
  if (it == m.end() || it->second.is_null()) return nullptr;
  return &it->second;
}

// With count = 1 the key "x" becomes "x_one", with 0 or 5 "x_other". The plain key stays when
// neither the current language nor Albanian has the plural one. A key without a text in either is
// returned itself, so a gap shows on screen.
std::string TranslationCatalog::translate(std::string_view keyView, const TextArgs& args) const {
  std::string key(keyView);
  for (const auto& [k, v] : args) {
    if (k != "count") continue;
    // Read without the process locale: under sq_AL strtod would stop at a dot.
    const auto n = core::parseNumber(v);
    const bool one = n && *n == 1.0;
    std::string plural = key + (one ? "_one" : "_other");
    if (lookup(language_, plural) || lookup("sq", plural)) key = plural;
    break;
  }
  const nlohmann::json* v = lookup(language_, key);
  if (!v || !v->is_string()) v = lookup("sq", key);
  if (!v || !v->is_string()) return key;
  return fill(v->get<std::string>(), args);
}

std::optional<std::vector<std::string>> TranslationCatalog::list(std::string_view keyView) const {
  std::string key(keyView);
  const nlohmann::json* v = lookup(language_, key);
  if (!v || !v->is_array()) v = lookup("sq", key);
  if (!v || !v->is_array()) return std::nullopt;
  std::vector<std::string> out;
  for (const auto& e : *v) {
    // One element that is not a string rejects the whole list, while an empty array gives an empty
    // list.
    if (!e.is_string()) return std::nullopt;
    out.push_back(e.get<std::string>());
  }
  return out;
}

std::string t(std::string_view key, const TextArgs& args) { return TranslationCatalog::builtIn().translate(key, args); }

// Reads placeholders by the same rules as fill, blanks trimmed, and keeps repeats and their order.
std::vector<std::string> placeholdersOf(std::string_view text) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (true) {
    auto open = text.find("{{", i);
    if (open == std::string_view::npos) break;
    auto close = text.find("}}", open + 2);
    if (close == std::string_view::npos) break;
    std::string name(text.substr(open + 2, close - open - 2));
    while (!name.empty() && name.front() == ' ') name.erase(name.begin());
    while (!name.empty() && name.back() == ' ') name.pop_back();
    out.push_back(name);
    i = close + 2;
  }
  return out;
}

}  // namespace frame
