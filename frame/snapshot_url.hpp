// Where the page loads a lane camera's picture from. The booth's snapshot strip and the wash
// intake's thumbnail both show pictures by this address.
#pragma once

#include <string>

namespace frame {

// The shell's own /snapshot-image/<id> (the id as one encoded path segment), which it answers with
// the server's picture fetched under the signed-in session.
std::string snapshotImageUrl(const std::string& id);

}  // namespace frame
