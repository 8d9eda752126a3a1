// For tests that hold a cached read without caring what it decodes to: the key holds the answer
// itself.
#pragma once

#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/api_client.hpp"
#include "core/server_cache.hpp"

namespace core::testing {

inline QuerySpec<nlohmann::json> rawQuery(CacheKey key, Fetcher fetch, CacheOptions options = {}) {
  return {std::move(key), std::move(fetch), [](const nlohmann::json& answer) { return answer; }, options};
}

// GET `path` through `api`, held raw under `key`.
inline QuerySpec<nlohmann::json> rawGet(ApiClient& api, CacheKey key, std::string path, CacheOptions options = {}) {
  return rawQuery(std::move(key), [&api, path = std::move(path)](ApiCallback done) { return api.get(path, std::move(done)); },
                  options);
}

}  // namespace core::testing
