#pragma once
// A stable sort for the short lists of a request (its form pairs, a signature's pairs): an
// insertion sort, which orders a few dozen elements without the buffer std::stable_sort takes.
// Longer lists go to std::stable_sort.
#include <algorithm>
#include <iterator>
#include <utility>

namespace platform {

template <typename RandomIt, typename Less>
void stableSortSmall(RandomIt first, RandomIt last, Less less) {
  if (last - first > 64) {
    std::stable_sort(first, last, less);
    return;
  }
  for (RandomIt i = first; i != last; ++i) {
    if (i == first || !less(*i, *(i - 1))) continue;
    auto moving = std::move(*i);
    RandomIt j = i;
    for (; j != first && less(moving, *(j - 1)); --j) *j = std::move(*(j - 1));
    *j = std::move(moving);
  }
}

}  // namespace platform
