/*
 * Gathers the compiled-in constants into one Configuration and checks the entry document against
 * the asset table. The work can run on the caller's own thread or on a short-lived worker that the
 * caller waits for. Worker and caller share a Job on the caller's stack, and the join is the only
 * synchronisation between them, so the result must not be read before it.
 */
#include "shell/configuration.hpp"

#include <pthread.h>

#include <exception>
#include <stdexcept>

#include "shell/assets/asset_table.hpp"
#include "shell/identity.hpp"
#include "shell/scheme.hpp"
#include "shell/update_settings.hpp"

namespace shell {

Configuration buildConfiguration() {
  Configuration c;
  c.productName = identity::kProductName;
  c.version = identity::kVersion;
  c.identifier = identity::kIdentifier;
  c.packageName = identity::kPackageName;
  c.description = identity::kDescription;
  c.window = WindowSettings{};
  c.window.title = identity::kProductName;
  c.window.iconName = identity::kIdentifier;
  c.contentSecurityPolicy = kContentSecurityPolicy;
  c.entryUri = kEntryUri;
  c.assetCount = assetCount();
  c.updateEndpoint = update_settings::kEndpoint;
  c.updatePublicKey = update_settings::kPublicKey;
  // The entry document and everything it names must be in the table.
  const Asset* entry = findAsset("/index.html");
  if (!entry) throw std::runtime_error("the asset table has no entry document /index.html");
  const std::string html = decompressAsset(*entry);
  if (html.find("id=\"root\"") == std::string::npos)
    throw std::runtime_error("the entry document has no mount element");
  for (const char* attr : {"src=\"", "href=\""}) {
    // A plain text search, not an HTML parse. For src=" the value starts 5 characters after the
    // match, for href=" 6, and it runs to the next quote.
    for (std::size_t at = html.find(attr); at != std::string::npos; at = html.find(attr, at + 1)) {
      const std::size_t start = at + std::char_traits<char>::length(attr);
      const std::size_t end = html.find('"', start);
      if (end == std::string::npos) break;
      const std::string ref = html.substr(start, end - start);
      // Only references that begin with a slash are looked up; empty ones and other forms are
      // passed over.
      if (!ref.empty() && ref[0] == '/' && !findAsset(ref))
        throw std::runtime_error("the entry document names " + ref + ", which is not in the asset table");
    }
  }
  return c;
}

namespace {

struct Job {
  Configuration* out;
  std::string* error;
  bool ok = false;
};

void* runJob(void* data) {
  auto* job = static_cast<Job*>(data);
  // Linux allows 15 characters for a thread name; this one has 14.
  pthread_setname_np(pthread_self(), "config-builder");
  // An exception that left the thread function would end the process, so each one becomes a text
  // in error. The configuration is assigned only after the whole build has succeeded.
  try {
    *job->out = buildConfiguration();
    job->ok = true;
  } catch (const std::exception& ex) {
    *job->error = ex.what();
  } catch (...) {
    *job->error = "unknown failure";
  }
  return nullptr;
}

}  // namespace

BuildOutcome buildConfigurationOnWorker(Configuration& out, std::string& error) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return BuildOutcome::ThreadNotCreated;
  Job job{&out, &error};
  pthread_t thread;
  // The stack size has to be set before the thread is created. If either call fails, no worker has
  // run, so out and error are as the caller passed them.
  const bool created = pthread_attr_setstacksize(&attr, kConfigThreadStackBytes) == 0 &&
                       pthread_create(&thread, &attr, runJob, &job) == 0;
  pthread_attr_destroy(&attr);
  if (!created) return BuildOutcome::ThreadNotCreated;
  // Job and thread live in this frame, so the function must not return before the worker ends.
  // After the join, job.ok can be read without a lock.
  pthread_join(thread, nullptr);
  return job.ok ? BuildOutcome::Built : BuildOutcome::Failed;
}

}  // namespace shell
