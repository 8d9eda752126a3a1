// Every text the operator reads, by key, in Albanian (the default and fallback) and English.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace frame {

using TextArgs = std::vector<std::pair<std::string, std::string>>;

// A named value for a placeholder: arg("count", 3), arg("version", "1.2.0").
std::pair<std::string, std::string> arg(std::string name, std::string value);
std::pair<std::string, std::string> arg(std::string name, const char* value);
std::pair<std::string, std::string> arg(std::string name, long long value);
std::pair<std::string, std::string> arg(std::string name, int value);

class TranslationCatalog {
 public:
  // The catalogue compiled into the terminal.
  static TranslationCatalog& builtIn();

  TranslationCatalog(const nlohmann::json& sq, const nlohmann::json& en);

  // Only "sq" and "en"; anything else is ignored.
  void setLanguage(std::string_view code);
  const std::string& language() const { return language_; }

  // The text of `key` in the current language, else in Albanian, else the key itself.
  // {{name}} placeholders take the given values as they are. With a "count" value and plural forms
  // (key_one / key_other), 1 takes _one and everything else _other.
  std::string translate(std::string_view key, const TextArgs& args = {}) const;
  // A list of texts (common.months); nothing when the key is not a list of texts.
  std::optional<std::vector<std::string>> list(std::string_view key) const;

  // Flattened dotted keys of a language (for the parity check).
  const std::map<std::string, nlohmann::json>& entries(std::string_view code) const;

 private:
  const nlohmann::json* lookup(std::string_view code, const std::string& key) const;

  std::map<std::string, nlohmann::json> sq_;
  std::map<std::string, nlohmann::json> en_;
  std::string language_ = "sq";
};

// Shorthand for the built-in catalogue in the current language.
std::string t(std::string_view key, const TextArgs& args = {});

// The {{name}} placeholders of a text, in order of appearance.
std::vector<std::string> placeholdersOf(std::string_view text);

}  // namespace frame
