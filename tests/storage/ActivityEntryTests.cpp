/*
 * Checks that activity entries have an identity of their own and that the list drops its oldest
 * entry once it is full.
 */
#include "ActivityEntry.h"

#include <regex>

#include <gtest/gtest.h>

using namespace zorv;
using namespace std::chrono;

TEST(ActivityEntry, EachEntryGetsItsOwnUUID) {
    const sys_seconds when = sys_days{2025y / March / 1};
    const ActivityEntry a{.kind = ActivityEntry::Kind::joined, .date = when, .text = "ann joined"};
    const ActivityEntry b{.kind = ActivityEntry::Kind::joined, .date = when, .text = "ann joined"};
    EXPECT_NE(a.id, b.id);
    // Kind, date and text are the same, so only the id can make the two differ; a copy keeps the
    // id and stays equal.
    EXPECT_NE(a, b);
    EXPECT_EQ(a, ActivityEntry(a));
    EXPECT_TRUE(std::regex_match(a.id.text(),
                                 std::regex("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}")))
        << a.id.text();
}

TEST(ActivityList, KeepsTheNewestFiftyNewestFirst) {
    ActivityList list;
    // One entry more than the capacity of 50: adding 51 pushes out 1, which leaves 51 down to 2.
    for (int i = 1; i <= 51; ++i)
        list.add({.kind = ActivityEntry::Kind::approved, .date = sys_seconds{seconds{i}}, .text = std::to_string(i)});
    ASSERT_EQ(list.entries.size(), ActivityList::capacity);
    EXPECT_EQ(list.entries.front().text, "51");
    EXPECT_EQ(list.entries.back().text, "2");  // the first line fell off
}
