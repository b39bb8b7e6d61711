/*
 * Checks how PullRequestInfo::decode turns gh's JSON answer into a value, and that it throws
 * GitHubError::unexpectedAnswer for an answer it cannot accept. The tests pass JSON text and
 * compare single fields or the whole value. Helpers such as checksOf and titleOf wrap a fragment
 * in the smallest answer decode takes, one with a number and a state, so that a test shows just
 * the part it is about. changedLines and isCommitID, which work on values rather than JSON, are
 * checked for their limits as well.
 */
#include "GitHubError.h"
#include "PullRequestInfo.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

using namespace zorv;

namespace {

// Forty lower-case hex digits, the same as headRefOid in the answer below; the isCommitID test
// derives its valid and broken IDs from it.
const std::string head40 = "0123456789abcdef0123456789abcdef01234567";

// The answer as gh prints it for the fourteen requested fields.
const char* const fullAnswer = R"({
  "additions": 120,
  "author": {"id": "MDQ6VXNlcjE=", "is_bot": false, "login": "Octo-Cat", "name": "Octo"},
  "changedFiles": 3,
  "deletions": 30,
  "headRefOid": "0123456789abcdef0123456789abcdef01234567",
  "isDraft": true,
  "latestReviews": [
    {"author": {"login": "alice"}, "authorAssociation": "MEMBER", "body": "lgtm", "commit": {"oid": "aaaa"},
     "id": "PRR_1", "includesCreatedEdit": false, "reactionGroups": [], "state": "approved",
     "submittedAt": "2025-03-01T09:32:00Z"},
    {"author": {"login": "bob"}, "state": "CHANGES_REQUESTED", "commit": {"oid": ""}},
    {}
  ],
  "number": 42,
  "reviewDecision": "review_required",
  "reviewRequests": [{"__typename": "User", "login": "Carol"}, {"__typename": "Team", "name": "Core", "slug": "o/core"}],
  "state": "open",
  "statusCheckRollup": [
    {"__typename": "CheckRun", "completedAt": "2025-03-01T09:31:00Z", "conclusion": "SUCCESS",
     "detailsUrl": "https://github.com/o/r/actions/runs/1/job/2", "isRequired": true, "name": "build",
     "startedAt": "2025-03-01T09:30:00Z", "status": "COMPLETED", "workflowName": "CI"},
    {"__typename": "CheckRun", "completedAt": "0001-01-01T00:00:00Z", "conclusion": "",
     "detailsUrl": "https://github.com/o/r/actions/runs/1/job/3", "isRequired": false, "name": "test",
     "startedAt": "2025-03-01T09:30:00Z", "status": "IN_PROGRESS", "workflowName": "CI"},
    {"__typename": "StatusContext", "context": "ci/lint", "isRequired": false, "startedAt": "2025-03-01T09:30:00Z",
     "state": "FAILURE", "targetUrl": "https://ci.example/1"},
    {"__typename": "StatusContext", "context": "ci/deploy", "isRequired": false,
     "startedAt": "2025-03-01T09:30:00Z", "state": "PENDING", "targetUrl": ""}
  ],
  "title": "Fix the flux capacitor",
  "url": "https://github.com/o/r/pull/42",
  "unrequested": [1, 2, 3]
})";

// Passes only if decode throws this one error. An exception of another type leaves the function
// and fails the test through GoogleTest.
void expectRefused(const std::string& text) {
    try {
        PullRequestInfo::decode(text);
        ADD_FAILURE() << "decoded: " << text;
    } catch (const GitHubError& error) {
        EXPECT_EQ(error, GitHubError::unexpectedAnswer) << text;
    }
}

// Repeats bytes, not characters; a count of zero gives an empty string.
std::string repeat(const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

// Takes the array's elements without its brackets, so one entry or several separated by commas
// will do.
PullRequestInfo::Checks checksOf(const std::string& entries) {
    return PullRequestInfo::decode(R"({"number": 1, "state": "OPEN", "statusCheckRollup": [)" + entries + "]}").checks;
}

}  // namespace

TEST(PullRequestInfo, DecodesEveryField) {
    const PullRequestInfo info = PullRequestInfo::decode(fullAnswer);
    // Starts from the defaults and compares whole values, so a field that decode filled by mistake
    // shows up too.
    PullRequestInfo expected;
    expected.number = 42;
    expected.title = "Fix the flux capacitor";
    expected.state = "OPEN";
    expected.isDraft = true;
    expected.author = "Octo-Cat";
    expected.reviewDecision = "REVIEW_REQUIRED";
    // The requested team has a name but no login and is left out.
    expected.requestedReviewers = {"Carol"};
    // An empty oid becomes no commit, and the empty object at the end still counts as a review.
    expected.latestReviews = {
        {"alice", "APPROVED", "aaaa"}, {"bob", "CHANGES_REQUESTED", std::nullopt}, {"", "", std::nullopt}};
    expected.headCommit = head40;
    // Passing is "build", failing "ci/lint", and pending are "test", still in progress, and
    // "ci/deploy".
    expected.checks = {1, 1, 2};
    expected.url = "https://github.com/o/r/pull/42";
    expected.changedFiles = 3;
    expected.additions = 120;
    expected.deletions = 30;
    EXPECT_EQ(info, expected);
    // 120 additions and 30 deletions.
    EXPECT_EQ(info.changedLines(), 150);
}

TEST(PullRequestInfo, MinimalAnswerHasEmptyDefaults) {
    // A field that is missing and one that is null must decode alike.
    for (const char* text : {R"({"number": 7, "state": "MERGED"})",
                             R"({"number": 7, "state": "MERGED", "title": null, "author": null, "isDraft": null,
                                 "reviewRequests": null, "latestReviews": null, "statusCheckRollup": null,
                                 "headRefOid": null, "url": null, "changedFiles": null, "additions": null,
                                 "deletions": null, "reviewDecision": null})"}) {
        PullRequestInfo expected;
        expected.number = 7;
        expected.state = "MERGED";
        EXPECT_EQ(PullRequestInfo::decode(text), expected) << text;
        // Unknown sizes give no sum at all, which keeps them apart from a pull request of zero
        // lines.
        EXPECT_EQ(PullRequestInfo::decode(text).changedLines(), std::nullopt);
    }
}

TEST(PullRequestInfo, AuthorWithoutLoginIsEmpty) {
    EXPECT_EQ(PullRequestInfo::decode(R"({"number": 1, "state": "OPEN", "author": {}})").author, "");
    EXPECT_EQ(PullRequestInfo::decode(R"({"number": 1, "state": "OPEN", "author": {"login": null}})").author, "");
    // gh's form of an author GitHub did not name: the bot prefix with no login after it.
    EXPECT_EQ(PullRequestInfo::decode(R"({"number": 1, "state": "OPEN", "author": {"is_bot": true, "login": "app/"}})")
                  .author,
              "");
    // A named bot keeps gh's spelling; it is somebody else's pull request, not an unnamed one.
    EXPECT_EQ(PullRequestInfo::decode(
                  R"({"number": 1, "state": "OPEN", "author": {"is_bot": true, "login": "app/dependabot"}})")
                  .author,
              "app/dependabot");
}

TEST(PullRequestInfo, RefusesMalformedAnswers) {
    // Apart from the texts that are no complete JSON object, each case has a single defect. Number
    // and state must be there and not null, while the other fields may be null. A value of the
    // wrong type is refused, not converted: "1", 1.5 and even 2.0 are no integers here.
    // 9223372036854775808 is one more than a signed 64-bit integer holds. A null inside a list is
    // refused, although an empty object is accepted. The last text is an ordinary literal because
    // a raw one would not turn \xff into the byte that makes it invalid UTF-8.
    const char* const cases[] = {
        "",
        "not json",
        "[]",
        "42",
        R"({"number": 1, "state": "OPEN"} trailing)",
        R"({"state": "OPEN"})",
        R"({"number": null, "state": "OPEN"})",
        R"({"number": 1})",
        R"({"number": 1, "state": null})",
        R"({"number": "1", "state": "OPEN"})",
        R"({"number": 1.5, "state": "OPEN"})",
        R"({"number": 9223372036854775808, "state": "OPEN"})",
        R"({"number": 1, "state": 3})",
        R"({"number": 1, "state": "OPEN", "changedFiles": "3"})",
        R"({"number": 1, "state": "OPEN", "additions": 2.0})",
        R"({"number": 1, "state": "OPEN", "deletions": 18446744073709551615})",
        R"({"number": 1, "state": "OPEN", "title": 5})",
        R"({"number": 1, "state": "OPEN", "isDraft": "true"})",
        R"({"number": 1, "state": "OPEN", "isDraft": 0})",
        R"({"number": 1, "state": "OPEN", "author": "octocat"})",
        R"({"number": 1, "state": "OPEN", "author": {"login": 5}})",
        R"({"number": 1, "state": "OPEN", "reviewDecision": []})",
        R"({"number": 1, "state": "OPEN", "reviewRequests": {}})",
        R"({"number": 1, "state": "OPEN", "reviewRequests": ["alice"]})",
        R"({"number": 1, "state": "OPEN", "reviewRequests": [{"login": false}]})",
        R"({"number": 1, "state": "OPEN", "latestReviews": [{"author": "alice"}]})",
        R"({"number": 1, "state": "OPEN", "latestReviews": [{"state": 1}]})",
        R"({"number": 1, "state": "OPEN", "latestReviews": [{"commit": "abc"}]})",
        R"({"number": 1, "state": "OPEN", "latestReviews": [{"commit": {"oid": 1}}]})",
        R"({"number": 1, "state": "OPEN", "latestReviews": [null]})",
        R"({"number": 1, "state": "OPEN", "headRefOid": 1})",
        R"({"number": 1, "state": "OPEN", "statusCheckRollup": "SUCCESS"})",
        R"({"number": 1, "state": "OPEN", "statusCheckRollup": [{"status": 1}]})",
        R"({"number": 1, "state": "OPEN", "statusCheckRollup": [{"conclusion": "SUCCESS", "state": 1}]})",
        R"({"number": 1, "state": "OPEN", "url": {}})",
        "{\"number\": 1, \"state\": \"OPEN\", \"title\": \"\xff\"}",
    };
    // A failure does not stop the loop, so one run names every text that was wrongly accepted.
    for (const char* text : cases) expectRefused(text);
}

TEST(PullRequestInfo, UpperCasesStateWords) {
    const auto info = PullRequestInfo::decode(
        R"({"number": 1, "state": "open", "reviewDecision": "changes_requested",
            "latestReviews": [{"author": {"login": "Ann"}, "state": "commented"}]})");
    EXPECT_EQ(info.state, "OPEN");
    EXPECT_EQ(info.reviewDecision, "CHANGES_REQUESTED");
    // at() throws on an empty list, where operator[] would be undefined behaviour.
    EXPECT_EQ(info.latestReviews.at(0).state, "COMMENTED");
    EXPECT_EQ(info.latestReviews.at(0).author, "Ann");  // logins keep their case
}

TEST(PullRequestInfo, CountsStatusChecks) {
    struct Case {
        const char* entry;
        PullRequestInfo::Checks expected;  // passing, failing, pending
    };
    // A status other than COMPLETED means pending, whatever the conclusion says. Once completed,
    // the conclusion decides; if it is null or missing, state does, whereas an empty conclusion
    // counts as present and means pending. With an empty or missing status, state decides.
    // SUCCESS, NEUTRAL and SKIPPED pass; PENDING, EXPECTED or nothing at all is pending; the other
    // words listed here fail. Case does not matter.
    const Case cases[] = {
        {R"({"status": "COMPLETED", "conclusion": "SUCCESS"})", {1, 0, 0}},
        {R"({"status": "completed", "conclusion": "success"})", {1, 0, 0}},
        {R"({"status": "COMPLETED", "conclusion": "NEUTRAL"})", {1, 0, 0}},
        {R"({"status": "COMPLETED", "conclusion": "SKIPPED"})", {1, 0, 0}},
        {R"({"status": "COMPLETED", "conclusion": "FAILURE"})", {0, 1, 0}},
        {R"({"status": "COMPLETED", "conclusion": "CANCELLED"})", {0, 1, 0}},
        {R"({"status": "COMPLETED", "conclusion": "TIMED_OUT"})", {0, 1, 0}},
        {R"({"status": "COMPLETED", "conclusion": "ACTION_REQUIRED"})", {0, 1, 0}},
        {R"({"status": "IN_PROGRESS", "conclusion": "SUCCESS"})", {0, 0, 1}},
        {R"({"status": "QUEUED", "conclusion": "FAILURE"})", {0, 0, 1}},
        {R"({"status": "COMPLETED", "conclusion": ""})", {0, 0, 1}},
        {R"({"status": "COMPLETED", "conclusion": "", "state": "SUCCESS"})", {0, 0, 1}},
        {R"({"status": "COMPLETED", "conclusion": null, "state": "SUCCESS"})", {1, 0, 0}},
        {R"({"status": "COMPLETED"})", {0, 0, 1}},
        {R"({"state": "SUCCESS"})", {1, 0, 0}},
        {R"({"state": "pending"})", {0, 0, 1}},
        {R"({"state": "EXPECTED"})", {0, 0, 1}},
        {R"({"state": "ERROR"})", {0, 1, 0}},
        {R"({"state": "FAILURE"})", {0, 1, 0}},
        {R"({"status": "", "state": "SUCCESS"})", {1, 0, 0}},
        {R"({})", {0, 0, 1}},
        {R"({"name": "lint"})", {0, 0, 1}},
    };
    for (const Case& c : cases) EXPECT_EQ(checksOf(c.entry), c.expected) << c.entry;

    // Successes and failures of both kinds of entry add up: two pass, FAILURE and ERROR make two
    // failures, and the empty object is pending.
    const auto mixed = checksOf(R"({"state": "SUCCESS"}, {"state": "FAILURE"}, {}, {"status": "COMPLETED",
                                     "conclusion": "SUCCESS"}, {"state": "ERROR"})");
    EXPECT_EQ(mixed, (PullRequestInfo::Checks{2, 2, 1}));
}

TEST(PullRequestInfo, CutsTitleByGraphemeClusters) {
    // The title goes into the JSON unescaped, so a quote or a lone backslash would break the
    // answer. It also lets a test pass in a JSON escape of its own.
    const auto titleOf = [](const std::string& title) {
        return PullRequestInfo::decode(R"({"number": 1, "state": "OPEN", "title": ")" + title + "\"}").title;
    };
    // The limit is 200 clusters, and nothing such as an ellipsis marks the cut.
    EXPECT_EQ(titleOf(repeat("a", 250)), repeat("a", 200));
    EXPECT_EQ(titleOf(repeat("a", 200)), repeat("a", 200));
    EXPECT_EQ(titleOf(""), "");

    // 4-byte emoji: 200 of them stay whole, the 201st goes.
    const std::string thumbs = "\xF0\x9F\x91\x8D";
    EXPECT_EQ(titleOf(repeat(thumbs, 200)), repeat(thumbs, 200));
    // A limit counted in bytes would stop after 50 of these emoji, one counted in UTF-16 units
    // after 100.
    EXPECT_EQ(titleOf(repeat(thumbs, 201)), repeat(thumbs, 200));

    // Multi-code-point clusters count once each: a ZWJ family, one of mixed skin tones, a flag, the
    // flag of England (a tag sequence), e + combining acute, a skin tone, a Devanagari syllable and a
    // Thai one with vowel and tone mark.
    const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
    const std::string tonedFamily = "\U0001F469\U0001F3FD\u200D\U0001F468\U0001F3FF\u200D\U0001F467\U0001F3FB";
    // Two regional indicators, D and E, which make one flag together.
    const std::string flag = "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA";
    const std::string england = "\U0001F3F4\U000E0067\U000E0062\U000E0065\U000E006E\U000E0067\U000E007F";
    const std::string accented = "e\xCC\x81";
    const std::string toned = "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD";
    const std::string devanagari = "\u0915\u093F";
    const std::string thai = "\u0E17\u0E35\u0E48";
    // Each cluster is tried at the limit, beyond it, and as the very last one that fits.
    for (const std::string& cluster : {family, tonedFamily, flag, england, accented, toned, devanagari, thai}) {
        EXPECT_EQ(titleOf(repeat(cluster, 200)), repeat(cluster, 200));
        EXPECT_EQ(titleOf(repeat(cluster, 210)), repeat(cluster, 200));
        // 199 letters leave room for one more cluster, which must be kept whole while the tail
        // behind it goes.
        EXPECT_EQ(titleOf(repeat("a", 199) + cluster + "tail"), repeat("a", 199) + cluster);
    }

    // Beside a letter of Devanagari, Myanmar or Thai, the emoji still count once each and stay whole.
    for (const std::string& letter : {std::string("\xE0\xA4\x95"), std::string("\xE1\x80\x8D"), thai}) {
        for (const std::string& emoji : {thumbs, family, flag}) {
            // The letter takes one of the 200 places, so 199 of the 250 emoji remain.
            EXPECT_EQ(titleOf(letter + repeat(emoji, 250)), letter + repeat(emoji, 199));
            // 150 emoji and the letter make 151, which leaves room for 49 more.
            EXPECT_EQ(titleOf(repeat(emoji, 150) + letter + repeat(emoji, 100)),
                      repeat(emoji, 150) + letter + repeat(emoji, 49));
        }
    }

    // Regional indicators pair up from the start: of 401, the first 400 make the 200 flags.
    EXPECT_EQ(titleOf(repeat("\U0001F1E9", 401)), repeat("\U0001F1E9", 400));

    // An escaped NUL is a character like any other and is kept.
    EXPECT_EQ(titleOf("a\\u0000b"), std::string("a\0b", 3));
}

TEST(PullRequestInfo, ReviewsAndRequests) {
    const auto info = PullRequestInfo::decode(
        R"({"number": 1, "state": "OPEN",
            "reviewRequests": [{"login": "Zed"}, {"name": "team"}, {"login": null}, {"login": "amy"}],
            "latestReviews": [{"author": {"login": "a"}, "state": "APPROVED", "commit": {"oid": ""}},
                              {"author": {"login": "b"}, "state": "APPROVED", "commit": {}},
                              {"author": {}, "state": "APPROVED", "commit": {"oid": "cafe"}}]})");
    // Entries with a missing or null login are dropped; the rest keep their order and case, so
    // "Zed" stays ahead of "amy".
    EXPECT_EQ(info.requestedReviewers, (std::vector<std::string>{"Zed", "amy"}));
    ASSERT_EQ(info.latestReviews.size(), 3u);
    // An empty oid and a missing one both mean that no commit is known.
    EXPECT_EQ(info.latestReviews[0].commit, std::nullopt);
    EXPECT_EQ(info.latestReviews[1].commit, std::nullopt);
    // A review without an author's login is kept, and its commit is taken as it stands: "cafe" is
    // far too short for a full ID.
    EXPECT_EQ(info.latestReviews[2], (PullRequestInfo::Review{"", "APPROVED", "cafe"}));
}

TEST(PullRequestInfo, Sizes) {
    // Takes further members of the object, separated by commas, and puts them behind number and
    // state.
    const auto decode = [](const std::string& sizes) {
        return PullRequestInfo::decode(R"({"number": 1, "state": "OPEN", )" + sizes + "}");
    };
    // A negative size counts as unknown and does not make decode refuse the answer. The valid
    // deletions are kept, but a sum needs both numbers.
    const auto negative = decode(R"("changedFiles": -1, "additions": -5, "deletions": 2)");
    EXPECT_EQ(negative.changedFiles, std::nullopt);
    EXPECT_EQ(negative.additions, std::nullopt);
    EXPECT_EQ(negative.deletions, 2);
    EXPECT_EQ(negative.changedLines(), std::nullopt);

    // Adding 5 to the largest 64-bit value would overflow, which is undefined for signed integers;
    // the sum stays at the maximum instead.
    const auto huge = decode(R"("changedFiles": 0, "additions": 9223372036854775807, "deletions": 5)");
    // Zero is a known size and must not be taken for a missing one.
    EXPECT_EQ(huge.changedFiles, 0);
    EXPECT_EQ(huge.changedLines(), std::numeric_limits<std::int64_t>::max());

    EXPECT_EQ(decode(R"("additions": 0, "deletions": 0)").changedLines(), 0);
    // 2^62 + (2^62 - 1) is exactly 2^63 - 1, the largest sum that fits without being capped.
    EXPECT_EQ(decode(R"("additions": 4611686018427387904, "deletions": 4611686018427387903)").changedLines(),
              std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(decode(R"("additions": 3)").changedLines(), std::nullopt);

    // The number is kept as GitHub gave it, whatever its size.
    EXPECT_EQ(decode(R"("number": 9223372036854775807)").number, std::numeric_limits<std::int64_t>::max());
}

TEST(PullRequestInfo, IsCommitID) {
    // 40 digits and 24 more make the 64 of the longer kind of ID.
    const std::string hex64 = head40 + "89abcdef0123456789abcdef";
    ASSERT_EQ(hex64.size(), 64u);
    EXPECT_TRUE(PullRequestInfo::isCommitID(head40));
    EXPECT_TRUE(PullRequestInfo::isCommitID(hex64));
    // Only the shape is judged, so an ID of nothing but zeros passes.
    EXPECT_TRUE(PullRequestInfo::isCommitID(std::string(40, '0')));

    std::string upperCased = head40;
    // Position 10 holds an 'a', so the digit stays the same and its case alone must lead to
    // refusal.
    upperCased[10] = 'A';
    std::string nonHex = head40;
    nonHex[0] = 'g';
    std::string withNul = head40;
    // The string still has 40 characters, so a check of the length alone would let it through.
    withNul[39] = '\0';
    // Lengths 39, 41, 63 and 65 lie right beside the two allowed ones. The last text ends in a
    // two-byte letter and so has 40 bytes but only 39 characters; it must fail for what it
    // contains.
    for (const std::string& text :
         {std::string(), head40.substr(0, 39), head40 + "8", hex64.substr(0, 63), hex64 + "0", upperCased, nonHex,
          withNul, std::string(40, ' '), head40.substr(0, 38) + "\xC3\xA9"})
        EXPECT_FALSE(PullRequestInfo::isCommitID(text)) << text;
}
