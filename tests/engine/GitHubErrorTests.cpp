/*
 * Checks that GitHubError values compare and hash by their case alone, and that message() spells
 * out the case's own name.
 */
#include "GitHubError.h"

#include <gtest/gtest.h>
#include <unordered_set>

using namespace zorv;

TEST(GitHubError, ComparesAndHashesByCase) {
    EXPECT_EQ(GitHubError(GitHubError::Case::timedOut), GitHubError::timedOut);
    EXPECT_FALSE(GitHubError::timedOut == GitHubError::failed);
    // Three inserts leave two elements only if equality and hash agree on the repeated case.
    const std::unordered_set<GitHubError> set{GitHubError::failed, GitHubError::failed, GitHubError::notFound};
    EXPECT_EQ(set.size(), 2u);
}

TEST(GitHubError, NamesAreTheCaseNames) {
    EXPECT_EQ(GitHubError::timedOut.message(), "timedOut");
    EXPECT_EQ(GitHubError::notAuthenticated.message(), "notAuthenticated");
    EXPECT_EQ(GitHubError::unexpectedAnswer.message(), "unexpectedAnswer");
    EXPECT_EQ(GitHubError::ghMissing.message(), "ghMissing");
}
