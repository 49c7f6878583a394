// guarded_memory.h - memory that ends at an inaccessible page, so that a
// parser reading past the end of its input crashes at once.
#pragma once

#include <cstddef>
#include <string_view>

namespace test_support {

// Two pages, the second inaccessible: bytes placed at the end of the first
// make any access past them crash at once.
class GuardedMemory {
public:
    GuardedMemory();
    ~GuardedMemory();
    GuardedMemory(const GuardedMemory &) = delete;
    GuardedMemory &operator=(const GuardedMemory &) = delete;

    bool ok() const { return base_ != nullptr; }

    // `n` bytes (at most a page) filled with `fill`, the last one right
    // before the inaccessible page.
    char *tail(size_t n, unsigned char fill);

    // A copy of `bytes` that ends right before the inaccessible page.
    char *copy(std::string_view bytes);

private:
    size_t page_;
    char *base_ = nullptr;
};

} // namespace test_support
