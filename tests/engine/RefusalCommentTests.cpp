/*
 * Fixes the text of the comment left on a refused pull request and of the hidden marker at its
 * end. The marker is an HTML comment holding the kinds of refusal and the head commit; a body is
 * built from the refusals plus a marker made beforehand. isMarker goes the other way and
 * recognises such a marker by its shape alone.
 */
#include "RefusalComment.h"

#include <gtest/gtest.h>

using namespace zorv;

namespace {

const std::string head40(40, 'a');
// Commit IDs may have 40 or 64 lower-case hex digits; this one uses both ends of the digit range.
const std::string head64 = std::string(32, '0') + std::string(32, 'f');

}  // namespace

TEST(RefusalComment, MarkerNamesTheKindsInOrderAndTheHead) {
    // The counts 12 and 3400 do not show up in the marker, so refusals of the same kinds on the
    // same head share one marker whatever their numbers are.
    EXPECT_EQ(RefusalComment::marker({Refusal::tooBig(12, 3400, {})}, head40),
              "<!-- zorv:refused:too_big:" + head40 + " -->");
    EXPECT_EQ(RefusalComment::marker({Refusal::draft(), Refusal::failingChecks(2)}, head64),
              "<!-- zorv:refused:draft+failing_checks:" + head64 + " -->");
    EXPECT_EQ(RefusalComment::marker({Refusal::draft(), Refusal::tooBig(11, 5, {}), Refusal::failingChecks(1)}, head40),
              "<!-- zorv:refused:draft+too_big+failing_checks:" + head40 + " -->");
}

TEST(RefusalComment, NoMarkerWithoutRefusalsOrWithoutACommitID) {
    EXPECT_EQ(RefusalComment::marker({}, head40), std::nullopt);
    // One digit short, then capitals, then nothing: without a well-formed commit ID there is no
    // marker at all rather than a partial one.
    EXPECT_EQ(RefusalComment::marker({Refusal::draft()}, std::string(39, 'a')), std::nullopt);
    EXPECT_EQ(RefusalComment::marker({Refusal::draft()}, std::string(40, 'A')), std::nullopt);
    EXPECT_EQ(RefusalComment::marker({Refusal::draft()}, ""), std::nullopt);
}

TEST(RefusalComment, IsMarkerAcceptsEveryMarkerMade) {
    const std::vector<std::vector<Refusal>> lists{
        {Refusal::draft()},
        {Refusal::failingChecks(3)},
        {Refusal::draft(), Refusal::tooBig(1, 2, {}), Refusal::failingChecks(9)},
    };
    for (const auto& refusals : lists) {
        // Ties the two functions together: whatever marker() produces must be recognised by
        // isMarker(), for both ID lengths.
        for (const std::string& head : {head40, head64}) {
            const auto marker = RefusalComment::marker(refusals, head);
            ASSERT_TRUE(marker);
            EXPECT_TRUE(RefusalComment::isMarker(*marker)) << *marker;
        }
    }
}

TEST(RefusalComment, IsMarkerChecksShapeLengthAndHead) {
    const std::string pre = "<!-- zorv:refused:";
    const std::string post = " -->";
    // 200 - 18 - 4 - 1 - 40 = 137 letters, which brings the whole marker to the 200-byte limit;
    // one more letter is rejected below.
    const std::string longKinds(200 - pre.size() - post.size() - 1 - head40.size(), 'a');
    // The kinds part may hold lower-case letters, "_" and "+", but needs at least one character.
    // It is not checked against known kinds, so repeats, a lone "+" and unknown words pass, while
    // digits, capitals and spaces do not. Nothing may stand before or after the marker, not even a
    // newline.
    const struct {
        std::string text;
        bool accepted;
    } cases[] = {
        {pre + "draft+draft:" + head40 + post, true},
        {pre + "+:" + head40 + post, true},
        {pre + "unknown_kind:" + head64 + post, true},
        {pre + longKinds + ":" + head40 + post, true},  // exactly 200 bytes
        {pre + longKinds + "a:" + head40 + post, false},
        {pre + ":" + head40 + post, false},
        {pre + "Draft:" + head40 + post, false},
        {pre + "draft2:" + head40 + post, false},
        {pre + "dra ft:" + head40 + post, false},
        {pre + "draft" + head40 + post, false},
        {pre + "draft:" + std::string(40, 'A') + post, false},
        {pre + "draft:" + std::string(41, 'a') + post, false},
        {pre + "draft:x:" + head40 + post, false},  // the kinds part before the last ":" holds a ":"
        {pre + "draft:" + head40 + post + "\n", false},
        {"x" + pre + "draft:" + head40 + post, false},
        {"<!-- zorv:refused: -->", false},
        {"<!-- zorv:refused:-->", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(RefusalComment::isMarker(c.text), c.accepted) << c.text;
}

TEST(RefusalComment, BodyForOneDraft) {
    // Dereferencing is valid because one refusal and a well-formed head always give a marker.
    const std::string marker = *RefusalComment::marker({Refusal::draft()}, head40);
    EXPECT_EQ(RefusalComment::body({Refusal::draft()}, marker),
              "ZORV did not approve this one (yet):\n"
              "\n"
              "- It is a draft: mark it ready for review.\n"
              "\n"
              "Sort that out and submit the link again. Until then the thumb stays in its pocket.\n"
              "\n" +
                  marker);
}

TEST(RefusalComment, BodyListsEveryRefusalInOrder) {
    // Changed lines are grouped as 3,400 while the limit is printed plainly as 3000. The closing
    // sentence turns plural with the number of refusals, and the check line with the number of
    // failing checks.
    const std::vector<Refusal> refusals{Refusal::tooBig(12, 3400, SizeLimits{10, 3000}), Refusal::failingChecks(1)};
    // body() appends the marker text as given, so a bare "M" is enough here.
    EXPECT_EQ(RefusalComment::body(refusals, "M"),
              "ZORV did not approve this one (yet):\n\n"
              "- It is too big for a self-serve review: 12 files (limit 10), 3,400 changed lines (limit 3000). "
              "Split it into smaller pull requests, or ask for a real review.\n"
              "- 1 check is failing: fix it.\n\n"
              "Sort those out and submit the link again. Until then the thumb stays in its pocket.\n\nM");
    // Default limits read 10 files and 3000 lines. The counts of 1 are under both, which shows
    // that the wording reports the refusal without judging it again, and uses the singular.
    const std::string three =
        RefusalComment::body({Refusal::draft(), Refusal::tooBig(1, 1, {}), Refusal::failingChecks(2)}, "M");
    EXPECT_NE(three.find("\n- 2 checks are failing: fix them.\n\nSort those out"), std::string::npos) << three;
    EXPECT_NE(three.find("- It is too big for a self-serve review: 1 file (limit 10), 1 changed line (limit 3000)."),
              std::string::npos);
}
