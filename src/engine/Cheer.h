#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "ApprovalPolicy.h"

namespace zorv {

// The cheerful line that comes with every answer to a submitted pull request.
namespace Cheer {

// The fixed lines for each action, in order.
const std::vector<std::string>& pool(ApprovalAction action);
// A line of the action's pool, drawn uniformly at random.
std::string line(ApprovalAction action);

// For approvals that let a trusted member past at least one rule.
const std::vector<std::string>& trustedPool();
std::string trustedLine();

// A uniformly drawn line of any pool; "ZORV!" for an empty one.
std::string randomLine(const std::vector<std::string>& pool);

// An index from 0 to count - 1 from the system's secure random generator, without modulo bias.
std::size_t uniformIndex(std::size_t count);

}  // namespace Cheer

}  // namespace zorv
