/*
 * Newest entries go in at the front, so trimming the tail drops the oldest.
 */
#include "ActivityEntry.h"

#include <iterator>

namespace zorv {

void ActivityList::add(ActivityEntry entry) {
    entries.insert(entries.begin(), std::move(entry));
    // With 50 held, an add makes 51 and index 50 goes.
    if (entries.size() > capacity)
        entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(capacity), entries.end());
}

}  // namespace zorv
