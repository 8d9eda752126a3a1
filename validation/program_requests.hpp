// The validation programs' requests: the stored programs, saving one, and the users who may be bound.
#pragma once

#include <string>

#include "core/api_client.hpp"
#include "validation/program_records.hpp"

namespace validation {

// GET /api/validation/programs   → {programs: [ValidationProgram]}
core::RequestId fetchPrograms(core::ApiClient& api, core::ApiCallback done);

// PUT /api/validation/programs/{id}   (id percent-encoded as one path segment) with toJson(program);
// creates the program when it does not exist yet and answers the stored program.
core::RequestId saveProgram(core::ApiClient& api, const ValidationProgram& program, core::ApiCallback done);

// PUT /api/validation/programs/{id} from the editor: the same, without `id` in the body (name, mode,
// minutes, percent, maxAmountMinor, maxPerDay, active, userIds).
core::RequestId saveProgramEdits(core::ApiClient& api, const ValidationProgram& program, core::ApiCallback done);

// GET /api/users   → read with readValidatingUsers
core::RequestId fetchValidatingUsers(core::ApiClient& api, core::ApiCallback done);

}  // namespace validation
