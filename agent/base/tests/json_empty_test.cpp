// Emptying a value leaves nothing for its destructor to allocate.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "base/json_empty.h"

using lumvane::base::json;

namespace {

// Allocations made by this thread while counted.
thread_local bool counting = false;
thread_local int allocations = 0;

json nested(int depth) {
    json value = {{"path", "a/b.txt"}, {"ids", {1, 2, {{"x", json::array({"y"})}}}}};
    for (int i = 0; i < depth; ++i) value = json::array({value, "z"});
    return value;
}

int allocations_destroying(json value, bool emptied_first) {
    if (emptied_first) lumvane::base::empty_without_allocating(value);
    allocations = 0;
    counting = true;
    { json gone = std::move(value); }
    counting = false;
    return allocations;
}

}  // namespace

void* operator new(std::size_t bytes) {
    if (counting) ++allocations;
    if (void* p = std::malloc(bytes == 0 ? 1 : bytes)) return p;
    throw std::bad_alloc();
}
// Kept out of line: inlined where the compiler sees a `new`, its `free` reads as a mismatch.
[[gnu::noinline]] void operator delete(void* p) noexcept {
    std::free(p);
}
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

TEST(JsonEmpty, DestroyingAnEmptiedValueAllocatesNothing) {
    for (int depth : {0, 1, 10, 60}) {
        SCOPED_TRACE(depth);
        // The library's own destructor allocates: the case this is for.
        EXPECT_GT(allocations_destroying(nested(depth), false), 0);
        EXPECT_EQ(allocations_destroying(nested(depth), true), 0);
    }
}

TEST(JsonEmpty, ValuesTooDeepAreLeftWholeForTheDestructor) {
    json value = nested(200);
    lumvane::base::empty_without_allocating(value);
    EXPECT_EQ(value[1], "z");
    EXPECT_EQ(value[0][0][0][1], "z");
}
