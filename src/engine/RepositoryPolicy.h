#pragma once

#include <string>
#include <vector>

#include "PullRequestLink.h"

namespace zorv {

// The owner's list of repositories whose pull requests may be approved. An entry is an owner ("octo",
// all of its repositories) or an owner and repository ("octo/widgets"). An empty list allows everything.
struct RepositoryPolicy {
    std::vector<std::string> allowed;  // lower-cased, in the given order, duplicates kept

    RepositoryPolicy() = default;
    // Lower-cases every entry; trimming and validating are the configuration's job.
    explicit RepositoryPolicy(std::vector<std::string> entries);

    bool permits(const PullRequestRef& ref) const;

    bool operator==(const RepositoryPolicy&) const = default;
};

}  // namespace zorv
