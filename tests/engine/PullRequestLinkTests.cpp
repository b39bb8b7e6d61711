/*
 * Pins down how a pasted pull request link becomes an owner, a repository name and a number, and
 * which repositories a policy lets through. Links go through PullRequestLink::parse, which either
 * returns a PullRequestRef or throws an error whose case names the first rule broken, so much of
 * the work here is fixing the order of those rules. The name and number rules are also tested on
 * their own, at both ends of their ranges. The policy tests then feed hand-made refs to
 * RepositoryPolicy, whose matching ignores letter case although the refs themselves keep it.
 */
#include "PullRequestLink.h"
#include "RepositoryPolicy.h"

#include <cctype>
#include <gtest/gtest.h>
#include <optional>
#include <unordered_set>

using namespace zorv;
using Case = PullRequestLinkError::Case;

namespace {

const std::string host = ZORV_GITHUB_HOST;
const std::string base = "https://" + host;

// The cast to unsigned char matters because std::toupper is undefined for negative values other
// than EOF, which a plain char may hold.
std::string upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Turns the throwing parser into a value that can be compared: nullopt means the link was
// accepted. An exception of another type is not caught, so it fails the test instead of passing
// for a rejected link.
std::optional<Case> errorOf(const std::string& link) {
    try {
        PullRequestLink::parse(link);
        return std::nullopt;
    } catch (const PullRequestLinkError& e) {
        return e.value;
    }
}

}  // namespace

TEST(PullRequestLink, ParsesTheOneShapeAroundWhiteSpace) {
    // The third wrapping mixes tab, CR and LF with a no-break space, a line separator and an
    // ideographic space, so trimming has to go beyond ASCII white space.
    for (const std::string& wrapped : {base + "/octo/widgets/pull/42", "  " + base + "/octo/widgets/pull/42\n",
                                       "\t\r\n" + base + "/octo/widgets/pull/42 \u00A0\u2028\u3000"}) {
        EXPECT_EQ(PullRequestLink::parse(wrapped), (PullRequestRef{"octo", "widgets", 42})) << wrapped;
    }
}

TEST(PullRequestLink, KeepsTheNamesLetterCaseAndCanonicalisesTheHost) {
    // Scheme and host match in capitals, and a single trailing slash is tolerated; two slashes are
    // rejected in the table of errors below.
    const PullRequestRef ref = PullRequestLink::parse("HTTPS://" + upper(host) + "/Octo/Widgets/pull/42/");
    EXPECT_EQ(ref, (PullRequestRef{"Octo", "Widgets", 42}));
    EXPECT_EQ(ref.slug(), "Octo/Widgets");
    EXPECT_EQ(ref.canonicalURL(), base + "/Octo/Widgets/pull/42");
    EXPECT_FALSE(ref == (PullRequestRef{"octo", "widgets", 42}));
    // Equality and hash both respect letter case: the repeated ref collapses into one element,
    // while the one with the lower-case owner stays apart, giving 2.
    const std::unordered_set<PullRequestRef> set{ref, ref, PullRequestRef{"octo", "Widgets", 42}};
    EXPECT_EQ(set.size(), 2u);
}

TEST(PullRequestLink, LengthIsCountedAfterTrimmingAndWinsOverEverythingElse) {
    // No valid link on the default host reaches 200 bytes, so the longest one passes the length check and
    // then fails on its over-long repository name.
    const std::string prefix = base + "/octo/";
    const std::string suffix = "/pull/42";
    // Sized so that prefix, name and suffix add up to exactly maxLength. With a ten-character host
    // such as github.com that is 200 - 24 - 8 = 168 characters, well over the 100 a repository
    // name may have.
    const std::string repo(PullRequestLink::maxLength - prefix.size() - suffix.size(), 'r');
    const std::string exact = prefix + repo + suffix;
    ASSERT_EQ(exact.size(), 200u);
    EXPECT_EQ(errorOf("   " + exact + "\n"), Case::badRepo);
    EXPECT_EQ(errorOf(prefix + repo + "r" + suffix), Case::tooLong);
    // A percent sign is itself an illegal character, so this shows that the length check comes
    // first.
    EXPECT_EQ(errorOf(std::string(201, '%')), Case::tooLong);
    EXPECT_EQ(errorOf(std::string(300, ' ') + base + "/octo/widgets/pull/42"), std::nullopt);
}

TEST(PullRequestLink, NamesTheFirstThingWrong) {
    // Several rows break more than one rule, and the expected case is the rule tested first. The
    // order they fix is characters, scheme, extras beside the host, host, extras after the path,
    // path shape, owner, repository, number. For example "/-octo/widgets/pull/42?x" reports the
    // query before the bad owner, and "/oc_to/-widgets/pull/0" reports the owner although all
    // three parts are bad.
    const struct {
        std::string link;
        Case error;
    } cases[] = {
        {"", Case::empty},
        {" \n\t", Case::empty},
        {base + "/octo/wid gets/pull/42", Case::illegalCharacter},
        {base + "/octo/wid\tgets/pull/42", Case::illegalCharacter},
        {base + "/octo/w\u00E9/pull/42", Case::illegalCharacter},
        {base + "/octo/widgets/pull/%34%32", Case::illegalCharacter},
        {base + "\\octo/widgets/pull/42", Case::illegalCharacter},
        {base + "/octo/widgets/pull/42\x7F", Case::illegalCharacter},
        {"http://" + host + "/octo/widgets/pull/42", Case::notHTTPS},
        {host + "/octo/widgets/pull/42", Case::notHTTPS},
        {"https:/" + host + "/octo/widgets/pull/42", Case::notHTTPS},
        {"https://", Case::notAPullRequest},
        {base, Case::notAPullRequest},
        {"https://user@" + host + "/octo/widgets/pull/42", Case::extraParts},
        {base + ":443/octo/widgets/pull/42", Case::extraParts},
        {"https://" + host + "?x/octo/widgets/pull/42", Case::extraParts},
        {"https://gitlab.com/octo/widgets/pull/42", Case::notGitHub},
        {"https://www." + host + "/octo/widgets/pull/42", Case::notGitHub},
        {"https:///octo/widgets/pull/42", Case::notGitHub},
        {base + "/octo/widgets/pull/42?tab=files", Case::extraParts},
        {base + "/octo/widgets/pull/42#discussion", Case::extraParts},
        {base + "/octo/widgets;x/pull/42", Case::extraParts},
        {base + "/-octo/widgets/pull/42?x", Case::extraParts},
        {base + "/octo/widgets/pull/42/files", Case::notAPullRequest},
        {base + "//octo/widgets/pull/42", Case::notAPullRequest},
        {base + "/octo/widgets/pull/42//", Case::notAPullRequest},
        {base + "/octo/widgets/Pull/42", Case::notAPullRequest},
        {base + "/octo/widgets/pulls/42", Case::notAPullRequest},
        {base + "/octo/widgets/pull", Case::notAPullRequest},
        {base + "/-octo/widgets/pull/42", Case::badOwner},
        {base + "/" + std::string(40, 'o') + "/widgets/pull/42", Case::badOwner},
        {base + "/oc_to/-widgets/pull/0", Case::badOwner},
        {base + "/octo/./pull/42", Case::badRepo},
        {base + "/octo/../pull/42", Case::badRepo},
        {base + "/octo/-widgets/pull/42", Case::badRepo},
        {base + "/octo/" + std::string(101, 'r') + "/pull/42", Case::badRepo},
        {base + "/octo/widgets/pull/0", Case::badNumber},
        {base + "/octo/widgets/pull/042", Case::badNumber},
        {base + "/octo/widgets/pull/1234567890", Case::badNumber},
        {base + "/octo/widgets/pull/4x", Case::badNumber},
    };
    for (const auto& c : cases) EXPECT_EQ(errorOf(c.link), c.error) << c.link;
}

TEST(PullRequestLink, AcceptsTheWidestNames) {
    // 2 + 36 + 1 = 39 characters, the longest owner allowed; a hyphen is refused at the start but
    // not at the end.
    const std::string owner = "a-" + std::string(36, 'b') + "-";  // 39 bytes, trailing hyphen
    const PullRequestRef ref = PullRequestLink::parse(base + "/" + owner + "/.github/pull/999999999");
    EXPECT_EQ(ref, (PullRequestRef{owner, ".github", 999999999}));
}

TEST(PullRequestLink, NameRules) {
    EXPECT_TRUE(PullRequestLink::isValidOwner("a"));
    EXPECT_TRUE(PullRequestLink::isValidOwner("a--b-"));
    EXPECT_TRUE(PullRequestLink::isValidOwner(std::string(39, 'x')));
    EXPECT_FALSE(PullRequestLink::isValidOwner(""));
    EXPECT_FALSE(PullRequestLink::isValidOwner(std::string(40, 'x')));
    EXPECT_FALSE(PullRequestLink::isValidOwner("-a"));
    EXPECT_FALSE(PullRequestLink::isValidOwner("a_b"));
    EXPECT_FALSE(PullRequestLink::isValidOwner("a b"));
    EXPECT_FALSE(PullRequestLink::isValidOwner("\xC3\xA9"));

    // Just "." and ".." are refused, as they would act as path steps in an address; three dots are
    // an ordinary name.
    EXPECT_TRUE(PullRequestLink::isValidRepo("..."));
    EXPECT_TRUE(PullRequestLink::isValidRepo("a.b_c-d"));
    EXPECT_TRUE(PullRequestLink::isValidRepo(std::string(100, 'r')));
    EXPECT_FALSE(PullRequestLink::isValidRepo(""));
    EXPECT_FALSE(PullRequestLink::isValidRepo("."));
    EXPECT_FALSE(PullRequestLink::isValidRepo(".."));
    EXPECT_FALSE(PullRequestLink::isValidRepo("-r"));
    EXPECT_FALSE(PullRequestLink::isValidRepo(std::string(101, 'r')));
    EXPECT_FALSE(PullRequestLink::isValidRepo("a/b"));

    EXPECT_TRUE(PullRequestLink::isValidNumber("1"));
    EXPECT_TRUE(PullRequestLink::isValidNumber("999999999"));
    EXPECT_FALSE(PullRequestLink::isValidNumber(""));
    EXPECT_FALSE(PullRequestLink::isValidNumber("0"));
    EXPECT_FALSE(PullRequestLink::isValidNumber("01"));
    // Ten digits are one too many. The nine-digit ceiling of 999999999 keeps an accepted number
    // within a signed 32-bit integer.
    EXPECT_FALSE(PullRequestLink::isValidNumber("1000000000"));
    EXPECT_FALSE(PullRequestLink::isValidNumber("-1"));
    EXPECT_FALSE(PullRequestLink::isValidNumber("+1"));
}

TEST(RepositoryPolicy, OwnerEntriesCoverAllTheirRepositories) {
    const RepositoryPolicy byOwner({"Octo"});
    // Entries are stored in lower case, which is why the differently written refs below still
    // match.
    EXPECT_EQ(byOwner.allowed, std::vector<std::string>{"octo"});
    EXPECT_TRUE(byOwner.permits({"octo", "widgets", 1}));
    EXPECT_TRUE(byOwner.permits({"OCTO", "Gadgets", 1}));
    // The owner has to match as a whole: "octo" is a prefix of "octocat" but does not cover it.
    EXPECT_FALSE(byOwner.permits({"octocat", "widgets", 1}));

    const RepositoryPolicy byRepo({"octo/Widgets"});
    EXPECT_TRUE(byRepo.permits({"Octo", "widgets", 1}));
    EXPECT_FALSE(byRepo.permits({"octo", "gadgets", 1}));
    EXPECT_FALSE(byRepo.permits({"widgets", "octo", 1}));

    // A policy without entries permits every repository, so emptying the list opens the service up
    // rather than closing it.
    EXPECT_TRUE(RepositoryPolicy().permits({"anyone", "anything", 1}));
    EXPECT_TRUE(RepositoryPolicy(std::vector<std::string>{}).permits({"anyone", "anything", 1}));
}

TEST(RepositoryPolicy, KeepsEntriesAsGivenApartFromLetterCase) {
    // Entries are neither trimmed nor deduplicated. The spaces stay part of " octo ", so it does
    // not cover the owner "octo", and the two spellings of a/b end up as two equal entries.
    const RepositoryPolicy policy({" Octo ", "a/B", "a/b"});
    EXPECT_EQ(policy.allowed, (std::vector<std::string>{" octo ", "a/b", "a/b"}));
    EXPECT_FALSE(policy.permits({"octo", "x", 1}));
    EXPECT_EQ(policy, RepositoryPolicy({" octo ", "A/b", "a/B"}));
}
