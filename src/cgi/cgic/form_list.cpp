// form_list.cpp - the form entry list: creation, appending, lookup by name
// and release at the end of the request, and the store that holds the
// parsed records and their texts.
#include <cstdlib>
#include <cstring>
#include <new>
#include <unistd.h>

#include "runtime.h"
#include "temp_registry.h"

namespace cgic::detail {

cgiFormEntry *cgiFormEntryFirst = nullptr;
int cgiRestored = 0;
bool formIsDetailed = false;

namespace {

cgiFormEntry *formEntryLast = nullptr;

const char *cgiFindTarget = nullptr;
cgiFormEntry *cgiFindPos = nullptr;

// ---- The store ----
// Blocks are cut front to back. A block grows from 1 KiB to 64 KiB as the
// form grows, so a small form costs one small block and a large one a
// block per thousand records; a request of more than 8 KiB (a whole
// URL-encoded body) gets a block of its own.

// The header of a block; its bytes follow it.
struct alignas(16) StoreBlock {
    StoreBlock *next;
    size_t size; // bytes after the header
    size_t used;
};
static_assert(sizeof(StoreBlock) % alignof(cgiFormEntry) == 0);

constexpr size_t firstBlockSize = 1024;
constexpr size_t largestBlockSize = size_t{64} * 1024;
constexpr size_t ownBlockFrom = size_t{8} * 1024;
static_assert(ownBlockFrom <= largestBlockSize);
// Texts up to this length are copied by formStoreKeep; longer ones are
// kept in their own blocks.
constexpr size_t shortText = 256;

// A malloc'd block that formStoreKeep took over.
struct KeptBlock {
    KeptBlock *next;
    char *block;
};

StoreBlock *storeBlocks = nullptr;  // every block, newest first
StoreBlock *storeCurrent = nullptr; // the block being cut
KeptBlock *keptBlocks = nullptr;
char emptyText[1] = ""; // the one "" of every stored record

char *blockBytes(StoreBlock *b)
{
    return reinterpret_cast<char *>(b + 1);
}

StoreBlock *newBlock(size_t size)
{
    auto *b = static_cast<StoreBlock *>(std::malloc(sizeof(StoreBlock) + size));
    if (!b) return nullptr;
    b->next = storeBlocks;
    b->size = size;
    b->used = 0;
    storeBlocks = b;
    return b;
}

// `n` bytes aligned to `align` (a power of two), or null.
void *storeAlloc(size_t n, size_t align)
{
    if (storeCurrent) {
        const size_t at = (storeCurrent->used + align - 1) & ~(align - 1);
        if (at <= storeCurrent->size && n <= storeCurrent->size - at) {
            storeCurrent->used = at + n;
            return blockBytes(storeCurrent) + at;
        }
    }
    if (n > ownBlockFrom) {
        StoreBlock *b = newBlock(n);
        if (!b) return nullptr;
        b->used = n;
        return blockBytes(b);
    }
    size_t size = storeCurrent ? storeCurrent->size * 2 : firstBlockSize;
    if (size > largestBlockSize) size = largestBlockSize;
    while (size < n) size *= 2;
    StoreBlock *b = newBlock(size);
    if (!b) return nullptr;
    storeCurrent = b;
    b->used = n;
    return blockBytes(b);
}

void releaseStore()
{
    for (KeptBlock *k = keptBlocks; k; k = k->next) std::free(k->block);
    keptBlocks = nullptr;
    for (StoreBlock *b = storeBlocks; b;) {
        StoreBlock *next = b->next;
        std::free(b);
        b = next;
    }
    storeBlocks = nullptr;
    storeCurrent = nullptr;
}

// The details of an entry of a detailed form; null in a plain form.
const DetailedEntry *detailsOf(const cgiFormEntry *e)
{
    return formIsDetailed ? reinterpret_cast<const DetailedEntry *>(e) : nullptr;
}

} // namespace

cgiFormEntry *formStoreEntry(char *attr, char *value, int valueLength)
{
    if (formIsDetailed) {
        void *p = storeAlloc(sizeof(DetailedEntry), alignof(DetailedEntry));
        if (!p) return nullptr;
        auto *d = new (p) DetailedEntry{{attr, value, nullptr, valueLength},
                                        emptyText,
                                        emptyText,
                                        emptyText};
        return &d->entry;
    }
    void *p = storeAlloc(sizeof(cgiFormEntry), alignof(cgiFormEntry));
    if (!p) return nullptr;
    return new (p) cgiFormEntry{attr, value, nullptr, valueLength};
}

DetailedEntry *detailsOf(cgiFormEntry *e)
{
    // The record is the first member of its detailed entry.
    return formIsDetailed ? reinterpret_cast<DetailedEntry *>(e) : nullptr;
}

const char *entryFileName(const cgiFormEntry *e)
{
    const DetailedEntry *d = detailsOf(e);
    return d ? d->fileName : emptyText;
}

const char *entryContentType(const cgiFormEntry *e)
{
    const DetailedEntry *d = detailsOf(e);
    return d ? d->contentType : emptyText;
}

const char *entryTempFile(const cgiFormEntry *e)
{
    const DetailedEntry *d = detailsOf(e);
    return d ? d->tfileName : emptyText;
}

void startDetailedForm()
{
    formIsDetailed = true;
}

char *formStoreText(size_t n)
{
    return static_cast<char *>(storeAlloc(n, 1));
}

char *formStoreCopy(const char *s)
{
    if (!s[0]) return emptyText;
    const size_t n = std::strlen(s) + 1;
    char *copy = formStoreText(n);
    if (copy) std::memcpy(copy, s, n);
    return copy;
}

char *formStoreKeep(char *block, size_t length)
{
    if (length <= shortText) {
        char *copy = formStoreText(length + 1);
        if (copy) std::memcpy(copy, block, length + 1);
        std::free(block);
        return copy;
    }
    void *p = storeAlloc(sizeof(KeptBlock), alignof(KeptBlock));
    if (!p) {
        std::free(block);
        return nullptr;
    }
    keptBlocks = new (p) KeptBlock{keptBlocks, block};
    return block;
}

void formEntryAppend(cgiFormEntry *e)
{
    e->next = nullptr;
    if (formEntryLast)
        formEntryLast->next = e;
    else
        cgiFormEntryFirst = e;
    formEntryLast = e;
}

void formEntryRelease(cgiFormEntry *e)
{
    if (isUpload(e)) tempRemove(entryTempFile(e));
}

cgiFormEntry *cgiFormEntryFindFirst(const char *name)
{
    cgiFindTarget = name;
    cgiFindPos = cgiFormEntryFirst;
    return cgiFormEntryFindNext();
}

cgiFormEntry *cgiFormEntryFindNext()
{
    while (cgiFindPos) {
        cgiFormEntry *e = cgiFindPos;
        cgiFindPos = e->next;
        if (std::strcmp(e->attr, cgiFindTarget) == 0) return e;
    }
    return nullptr;
}

void cgiFreeResources()
{
    for (cgiFormEntry *e = cgiFormEntryFirst; e;) {
        cgiFormEntry *next = e->next;
        formEntryRelease(e);
        e = next;
    }
    cgiFormEntryFirst = nullptr;
    formEntryLast = nullptr;
    cgiFindPos = nullptr;
    releaseStore();
    formIsDetailed = false;
    if (cgiRestored) {
        for (size_t row = 0; row < requestStringCount; row++) {
            const RequestVariable &v = requestVariables[row];
            std::free(*v.value);
            *v.value = const_cast<char *>("");
        }
    }
    cgiRestored = 0;
}

} // namespace cgic::detail
