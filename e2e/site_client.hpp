// The test's own signed-in connection to the demo site (synchronous libsoup, its own cookies):
// reads what the site holds and moves cars through its control endpoints, beside the terminal.
#pragma once

#include <libsoup/soup.h>

#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

namespace e2e {

// Sends synchronous JSON requests to one base address and returns the status, raw text and parsed
// body of each reply. Constructing the client signs in first, and the cookies from that reply stay
// in the jar for the calls that follow. GET and POST share one private routine, which copies the
// CSRF cookie into a header before sending. An HTTP error status comes back as an ordinary answer
// for the caller to check, while a transport failure throws.
struct SiteAnswer {
  int status = 0;
  nlohmann::json body;  // null when the body is not JSON
  std::string text;     // the body as it came
};

class SiteClient {
 public:
  SiteClient(std::string baseUrl, const std::string& username, const std::string& password)
      : base_(std::move(baseUrl)) {
    http_ = soup_session_new_with_options("timeout", 30, nullptr);
    jar_ = soup_cookie_jar_new();
    // The session takes its own reference to the jar; ours stays valid for reading cookies in
    // send() until the destructor drops it.
    soup_session_add_feature(http_, SOUP_SESSION_FEATURE(jar_));
    SiteAnswer in = send("POST", "/api/auth/login", {{"username", username}, {"password", password}});
    if (in.status != 200) throw std::runtime_error("the demo site refused the sign-in of " + username);
  }
  ~SiteClient() {
    g_object_unref(jar_);
    g_object_unref(http_);
  }
  // Both pointers are owned references, so a copy would release them twice.
  SiteClient(const SiteClient&) = delete;
  SiteClient& operator=(const SiteClient&) = delete;

  SiteAnswer get(const std::string& path) { return send("GET", path, nullptr); }
  SiteAnswer post(const std::string& path, const nlohmann::json& body) { return send("POST", path, body); }

 private:
  SiteAnswer send(const char* method, const std::string& path, const nlohmann::json& body) {
    SoupMessage* msg = soup_message_new(method, (base_ + path).c_str());
    if (!msg) throw std::runtime_error("bad address " + path);
    // get() passes nullptr, which becomes a null JSON value and so sends no body or content type.
    if (!body.is_null()) {
      const std::string text = body.dump();
      GBytes* bytes = g_bytes_new(text.data(), text.size());
      soup_message_set_request_body_from_bytes(msg, "application/json", bytes);
      g_bytes_unref(bytes);
    }
    // The anti-forgery token is the one of the session's cookie.
    GUri* uri = g_uri_parse(base_.c_str(), static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS), nullptr);
    if (uri) {
      // TRUE includes HttpOnly cookies. The returned list is a copy, so it is freed below.
      GSList* cookies = soup_cookie_jar_get_cookie_list(jar_, uri, TRUE);
      for (GSList* l = cookies; l; l = l->next) {
        auto* c = static_cast<SoupCookie*>(l->data);
        if (std::string(soup_cookie_get_name(c)) == "varnell_csrf")
          soup_message_headers_replace(soup_message_get_request_headers(msg), "X-CSRF-Token", soup_cookie_get_value(c));
      }
      soup_cookies_free(cookies);
      g_uri_unref(uri);
    }
    GError* error = nullptr;
    GBytes* reply = soup_session_send_and_read(http_, msg, nullptr, &error);
    SiteAnswer answer;
    // Read the status before the message is released.
    answer.status = static_cast<int>(soup_message_get_status(msg));
    g_object_unref(msg);
    if (!reply) {
      std::string why = error ? error->message : "no answer";
      g_clear_error(&error);
      throw std::runtime_error(std::string(method) + " " + path + ": " + why);
    }
    gsize size = 0;
    const char* data = static_cast<const char*>(g_bytes_get_data(reply, &size));
    answer.text.assign(data ? data : "", size);
    // With exceptions off, an empty or non-JSON reply parses as discarded, which the next line
    // turns into null.
    answer.body = nlohmann::json::parse(answer.text, nullptr, false);
    if (answer.body.is_discarded()) answer.body = nullptr;
    g_bytes_unref(reply);
    return answer;
  }

  std::string base_;
  SoupSession* http_ = nullptr;
  SoupCookieJar* jar_ = nullptr;
};

}  // namespace e2e
