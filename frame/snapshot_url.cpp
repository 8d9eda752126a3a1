/*
 * Builds the picture path, encoding the id to keep it one segment.
 */
#include "frame/snapshot_url.hpp"

#include "core/api_client.hpp"

namespace frame {

std::string snapshotImageUrl(const std::string& id) { return "/snapshot-image/" + core::urlEncode(id); }

}  // namespace frame
