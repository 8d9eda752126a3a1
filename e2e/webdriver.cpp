/*
 * Starts a WebKitWebDriver process and drives a browser through it with JSON commands over HTTP. A
 * Driver owns the process and the HTTP session; a Session is one running browser and sends every
 * request through Driver::command, which turns failures into exceptions. A Driver is usable once
 * its constructor returns, because that waits for the ready status, and it has to outlive its
 * Sessions. Since implicit waiting is switched off, waitFor is the way to wait for a page to reach
 * a state.
 */
#include "e2e/webdriver.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

namespace e2e {

namespace {

// The key under which WebDriver wraps an element reference in JSON, both in answers and in script
// arguments.
const char* kElementKey = "element-6066-11e4-a52e-4f735466cecf";

// An empty variable counts as unset and gives the default path.
std::string driverBinary() {
  const char* env = std::getenv("WEBKIT_WEBDRIVER");
  return env && *env ? env : "/usr/bin/WebKitWebDriver";
}

// Follows JavaScript's idea of truth for JSON values: null, false, 0 and "" are false, while
// objects and arrays are true even when empty. An element reference therefore ends a wait.
bool truthy(const nlohmann::json& v) {
  if (v.is_null()) return false;
  if (v.is_boolean()) return v.get<bool>();
  if (v.is_number()) return v.get<double>() != 0;
  if (v.is_string()) return !v.get<std::string>().empty();
  return true;
}

}  // namespace

// Binding to port 0 lets the kernel pick an unused port, and getsockname tells which. The socket
// is closed again so that the driver can bind the same number.
int freeLoopbackPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) throw std::runtime_error("socket() failed");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    close(fd);
    throw std::runtime_error("cannot bind a loopback port");
  }
  const int port = ntohs(addr.sin_port);
  close(fd);
  return port;
}

Driver::Driver(const std::map<std::string, std::string>& extraEnv, const std::string& logPath) {
  const int port = freeLoopbackPort();
  base_ = "http://127.0.0.1:" + std::to_string(port);

  gchar** envp = g_get_environ();
  // g_environ_setenv may move the array, so its result must replace `envp`. TRUE lets the given
  // values win over inherited ones.
  for (const auto& [k, v] : extraEnv) envp = g_environ_setenv(envp, k.c_str(), v.c_str(), TRUE);
  const std::string binary = driverBinary();
  const std::string portArg = "--port=" + std::to_string(port);
  const std::string hostArg = "--host=127.0.0.1";
  gchar* argv[] = {const_cast<gchar*>(binary.c_str()), const_cast<gchar*>(portArg.c_str()),
                   const_cast<gchar*>(hostArg.c_str()), nullptr};
  int logFd = open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  GError* error = nullptr;
  // DO_NOT_REAP_CHILD leaves the exit status for the waitpid calls in the destructor. Output and
  // errors both go to the log; the child has its own copies, so this process closes its descriptor
  // right after.
  const gboolean ok = g_spawn_async_with_fds(nullptr, argv, envp, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &pid_,
                                             -1, logFd, logFd, &error);
  if (logFd >= 0) close(logFd);
  g_strfreev(envp);
  if (!ok) {
    std::string message = error ? error->message : "spawn failed";
    g_clear_error(&error);
    throw std::runtime_error("cannot start " + binary + ": " + message);
  }

  // The 120 s exceed the 30 s script limit set in Session, so a script that hangs is reported by
  // the driver before HTTP gives up.
  http_ = soup_session_new_with_options("timeout", 120, "idle-timeout", 0, nullptr);
  // Wait until the driver answers its status.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (true) {
    try {
      // A refused connection throws and counts as not ready yet, the same as an answer without
      // `ready`.
      nlohmann::json status = command("GET", "/status");
      if (status.is_object() && status.value("ready", false)) break;
    } catch (const std::exception&) {
      // not listening yet
    }
    if (std::chrono::steady_clock::now() > until) throw std::runtime_error("WebKitWebDriver did not start");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

Driver::~Driver() {
  if (http_) g_object_unref(http_);
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status = 0;
    // Gives the driver 100 × 20 ms, about 2 s, to exit after SIGTERM before it is killed. waitpid
    // also collects the process, so no zombie remains.
    for (int i = 0; i < 100; ++i) {
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = 0;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
    }
    g_spawn_close_pid(pid_);
  }
}

// Sends one command and returns the `value` of the answer. An error that the driver reports
// becomes a WebDriverError with its error code; no connection or an answer that is not a JSON
// object becomes a runtime_error. waitFor depends on this difference. A null body sends no body at
// all.
nlohmann::json Driver::command(const char* method, const std::string& path, const nlohmann::json& body) {
  SoupMessage* msg = soup_message_new(method, (base_ + path).c_str());
  if (!msg) throw std::runtime_error("bad WebDriver address " + path);
  if (!body.is_null()) {
    const std::string text = body.dump();
    GBytes* bytes = g_bytes_new(text.data(), text.size());
    soup_message_set_request_body_from_bytes(msg, "application/json; charset=utf-8", bytes);
    g_bytes_unref(bytes);
  }
  GError* error = nullptr;
  GBytes* reply = soup_session_send_and_read(http_, msg, nullptr, &error);
  const guint status = soup_message_get_status(msg);
  g_object_unref(msg);
  if (!reply) {
    std::string message = error ? error->message : "no answer";
    g_clear_error(&error);
    throw std::runtime_error("WebDriver " + path + ": " + message);
  }
  gsize size = 0;
  const char* data = static_cast<const char*>(g_bytes_get_data(reply, &size));
  // Parsing without exceptions gives a discarded value for bad JSON, which the check below reports
  // with the HTTP status.
  nlohmann::json answer = nlohmann::json::parse(std::string(data ? data : "", size), nullptr, false);
  g_bytes_unref(reply);
  if (answer.is_discarded() || !answer.is_object())
    throw std::runtime_error("WebDriver " + path + ": answer is not JSON (HTTP " + std::to_string(status) + ")");
  nlohmann::json value = answer.contains("value") ? answer["value"] : nlohmann::json();
  if (status >= 400 || (value.is_object() && value.contains("error") && value["error"].is_string())) {
    std::string message = value.is_object() && value.contains("message") && value["message"].is_string()
                              ? value["message"].get<std::string>()
                              : "";
    throw WebDriverError(value.is_object() ? value.value("error", "unknown error") : "unknown error",
                         std::string(method) + " " + path + ": " + message);
  }
  return value;
}

Session::Session(Driver& driver, const std::string& binary, const std::vector<std::string>& args) : driver_(driver) {
  nlohmann::json caps = {
      {"capabilities",
       {{"alwaysMatch", {{"webkitgtk:browserOptions", {{"binary", binary}, {"args", args}}}}}}}};
  nlohmann::json value = driver_.command("POST", "/session", caps);
  if (!value.is_object() || !value.contains("sessionId") || !value["sessionId"].is_string())
    throw std::runtime_error("WebDriver session without id");
  id_ = value["sessionId"].get<std::string>();
  // Scripts may run for 30 s, and find() fails at once instead of waiting for an element.
  driver_.command("POST", "/session/" + id_ + "/timeouts", {{"script", 30000}, {"implicit", 0}});
}

Session::~Session() {
  // An exception must not leave a destructor, so a failing DELETE is swallowed here; call end()
  // directly to see it.
  try {
    end();
  } catch (...) {
  }
}

void Session::end() {
  if (id_.empty()) return;
  const std::string id = id_;
  // Cleared before the request, so a DELETE that fails is not sent again by the destructor.
  id_.clear();
  driver_.command("DELETE", "/session/" + id);
}

// `args` arrive in the script as arguments[0], arguments[1] and so on; the script has to use
// `return` to give a value back.
nlohmann::json Session::execute(const std::string& script, const nlohmann::json& args) {
  return driver_.command("POST", "/session/" + id_ + "/execute/sync", {{"script", script}, {"args", args}});
}

// Here the result is what the script passes to the callback that WebDriver appends as the last
// argument.
nlohmann::json Session::executeAsync(const std::string& script, const nlohmann::json& args) {
  return driver_.command("POST", "/session/" + id_ + "/execute/async", {{"script", script}, {"args", args}});
}

std::string Session::find(const std::string& css) {
  nlohmann::json v = driver_.command("POST", "/session/" + id_ + "/element", {{"using", "css selector"}, {"value", css}});
  if (!v.is_object() || !v.contains(kElementKey)) throw WebDriverError("no such element", css);
  return v[kElementKey].get<std::string>();
}

void Session::click(const std::string& element) {
  // The empty object is sent on purpose: WebDriver expects a JSON object as the body of a POST,
  // and a null body would send nothing.
  driver_.command("POST", "/session/" + id_ + "/element/" + element + "/click", nlohmann::json::object());
}

void Session::sendKeys(const std::string& element, const std::string& text) {
  driver_.command("POST", "/session/" + id_ + "/element/" + element + "/value", {{"text", text}});
}

std::string Session::text(const std::string& element) {
  nlohmann::json v = driver_.command("GET", "/session/" + id_ + "/element/" + element + "/text");
  return v.is_string() ? v.get<std::string>() : "";
}

nlohmann::json Session::setWindowRect(int width, int height) {
  return driver_.command("POST", "/session/" + id_ + "/window/rect", {{"width", width}, {"height", height}});
}

std::string Session::screenshot() {
  nlohmann::json v = driver_.command("GET", "/session/" + id_ + "/screenshot");
  if (!v.is_string()) throw std::runtime_error("screenshot without data");
  gsize size = 0;
  guchar* bytes = g_base64_decode(v.get<std::string>().c_str(), &size);
  // PNG data contains zero bytes, so the string is built with the decoded size.
  std::string png(reinterpret_cast<char*>(bytes), size);
  g_free(bytes);
  return png;
}

// Runs the script every 50 ms until its answer is truthy and returns that answer. The limit is
// checked after an attempt, so the script runs at least once even with a limit of zero. The last
// answer or error goes into the message when time is up.
nlohmann::json Session::waitFor(const std::string& script, const std::string& what, std::chrono::milliseconds limit,
                                const nlohmann::json& args) {
  const auto until = std::chrono::steady_clock::now() + limit;
  std::string last;
  while (true) {
    try {
      nlohmann::json v = execute(script, args);
      if (truthy(v)) return v;
      last = v.dump();
    } catch (const WebDriverError& e) {
      last = e.what();
    }
    if (std::chrono::steady_clock::now() > until)
      throw std::runtime_error("gave up waiting for " + what + " (last answer: " + last + ")");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace e2e
