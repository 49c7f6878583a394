#include "guarded_memory.h"

#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

namespace test_support {

// Maps two anonymous pages and makes the second inaccessible, so bytes placed flush against the
// boundary fault on any overread; a failed map or protect leaves base_ null.
GuardedMemory::GuardedMemory() : page_(static_cast<size_t>(sysconf(_SC_PAGESIZE)))
{
    void *p = mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return;
    base_ = static_cast<char *>(p);
    // Without the guard page an overread would not crash, so the mapping is dropped and ok()
    // reports false.
    if (mprotect(base_ + page_, page_, PROT_NONE) != 0) {
        munmap(base_, 2 * page_);
        base_ = nullptr;
    }
}

GuardedMemory::~GuardedMemory()
{
    if (base_) munmap(base_, 2 * page_);
}

char *GuardedMemory::tail(size_t n, unsigned char fill)
{
    // n is not checked against page_ and base_ is not checked against null; with a 4096-byte page
    // and n of 3, bytes 4093 to 4095 are filled.
    char *p = base_ + page_ - n;
    std::memset(p, fill, n);
    return p;
}

char *GuardedMemory::copy(std::string_view bytes)
{
    char *p = base_ + page_ - bytes.size();
    std::memcpy(p, bytes.data(), bytes.size());
    return p;
}

} // namespace test_support
