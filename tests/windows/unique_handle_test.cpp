#include "platform/windows/unique_handle.h"

#include <gtest/gtest.h>

#include <utility>

namespace tarvik::platform {
namespace {

// A handle here is the address of a counter of its closes, so every close shows without a real system object.
void count_close(int* closes) {
    ++*closes;
}

using Counted = UniqueHandle<int*, &count_close>;
using CountedWithMinusOne = UniqueHandle<int*, &count_close, -1>;

TEST(UniqueHandle, ClosesWhatItHoldsExactlyOnceWhereverOwnershipMoves) {
    int first = 0;
    int second = 0;
    {
        Counted held(&first);
        Counted moved(std::move(held));
        EXPECT_FALSE(held);
        EXPECT_EQ(moved.get(), &first);

        Counted assigned(&second);
        assigned = std::move(moved);
        EXPECT_EQ(second, 1) << "the handle replaced by the assignment is closed at once";
        EXPECT_EQ(first, 0);

        assigned.reset(&second);
        EXPECT_EQ(first, 1);
        *assigned.put() = nullptr;
        EXPECT_EQ(second, 2) << "put() empties the slot before an API fills it";
    }
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 2);
}

TEST(UniqueHandle, ReleasedOrInvalidHandlesAreNotClosed) {
    int closes = 0;
    {
        Counted released(&closes);
        EXPECT_EQ(released.release(), &closes);
        EXPECT_FALSE(released);
    }
    EXPECT_EQ(closes, 0);

    // Where -1 means "no handle", as for what CreateFile returns, an empty owner holds -1 and never closes
    // it.
    EXPECT_EQ(CountedWithMinusOne().get(), reinterpret_cast<int*>(-1));
    { CountedWithMinusOne held(&closes); }
    EXPECT_EQ(closes, 1);
}

}  // namespace
}  // namespace tarvik::platform
