// form_accessors.cpp - the typed accessors through which a page reads its
// form: bounded strings, string arrays, numbers, choices and checkboxes.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "runtime.h"

using namespace cgic::detail;

namespace cgic::detail {

// Copies the value into `result`, which must hold at least one byte (room is `max - 1`, and the
// terminator always goes at `written`). Each run of CR and LF is collapsed: with `newlines`,
// "a\r\n\r\nb" has 2 CRs and 2 LFs and gives "a\n\nb"; without it, the run vanishes and "a\r\nb"
// gives "ab". Truncation takes precedence over an empty result.
cgiFormResultType cgiFormEntryString(const cgiFormEntry *e, char *result, int max, int newlines)
{
    int room = max - 1;
    int written = 0;
    bool truncated = false;
    int crs = 0;
    int lfs = 0;
    auto put = [&](char c) {
        if (written >= room) {
            truncated = true;
            return false;
        }
        result[written++] = c;
        return true;
    };
    // A run of CR and LF becomes max(CRs, LFs) LFs, or nothing.
    auto flushBreaks = [&]() {
        const int breaks = newlines ? (crs > lfs ? crs : lfs) : 0;
        crs = lfs = 0;
        for (int i = 0; i < breaks; i++)
            if (!put('\n')) return false;
        return true;
    };
    for (const char *s = e->value;; s++) {
        if (*s == '\r') {
            crs++;
            continue;
        }
        if (*s == '\n') {
            lfs++;
            continue;
        }
        // Pending breaks are flushed before the end-of-string test, so breaks at the end of the
        // value are kept and not dropped.
        if (!flushBreaks()) break;
        if (*s == '\0') break;
        if (!put(*s)) break;
    }
    result[written] = '\0';
    if (truncated) return cgiFormTruncated;
    return written == 0 ? cgiFormEmpty : cgiFormSuccess;
}

// Returns 0 when `s` holds only spaces, tabs, CRs and LFs, so an all-blank value reads as no
// number.
int cgiFirstNonspaceChar(const char *s)
{
    while (*s == ' ' || *s == '\n' || *s == '\r' || *s == '\t') s++;
    return static_cast<unsigned char>(*s);
}

} // namespace cgic::detail

namespace {

// A missing name still leaves an empty string in `result`, so `max` must be at least 1 here too.
cgiFormResultType formStringWith(const char *name, char *result, int max, int newlines)
{
    const cgiFormEntry *e = cgiFormEntryFindFirst(name);
    if (!e) {
        result[0] = '\0';
        return cgiFormNotFound;
    }
    return cgiFormEntryString(e, result, max, newlines);
}

bool beginsLikeInteger(int c)
{
    return (c >= '0' && c <= '9') || c == '-' || c == '+';
}

// Finds the first value of `name` and checks it begins like a number;
// stores the default and returns the failure code otherwise.
template <typename T>
const cgiFormEntry *numericEntry(const char *name, T *result, T defaultV, bool allowDot,
                                 cgiFormResultType *code)
{
    // Only the first value of `name` counts. An all-blank value passes the empty test but gets 0
    // from cgiFirstNonspaceChar, so it becomes cgiFormBadType. "-3" and " +7" pass; ".5" passes
    // only when `allowDot` is set.
    const cgiFormEntry *e = cgiFormEntryFindFirst(name);
    *code = cgiFormSuccess;
    if (!e)
        *code = cgiFormNotFound;
    else if (e->value[0] == '\0')
        *code = cgiFormEmpty;
    else {
        const int c = cgiFirstNonspaceChar(e->value);
        if (!beginsLikeInteger(c) && !(allowDot && c == '.')) *code = cgiFormBadType;
    }
    if (*code != cgiFormSuccess) {
        *result = defaultV;
        return nullptr;
    }
    return e;
}

// Failure codes pass through untouched, so a default stored on failure is never clamped. With min
// 1 and max 10, a value of 42 becomes 10 with cgiFormConstrained.
template <typename T>
cgiFormResultType clampToBounds(cgiFormResultType code, T *result, T min, T max)
{
    if (code != cgiFormSuccess) return code;
    if (*result < min) {
        *result = min;
        return cgiFormConstrained;
    }
    if (*result > max) {
        *result = max;
        return cgiFormConstrained;
    }
    return cgiFormSuccess;
}

// Exact, case-sensitive match; when choices repeat, the first index wins.
int choiceIndex(const char *value, const char **choices, int total)
{
    for (int i = 0; i < total; i++)
        if (std::strcmp(value, choices[i]) == 0) return i;
    return -1;
}

// The extra zeroed slot ends the array for cgiStringArrayFree. The array is still valid when
// `count` is 0.
char **newStringArray(size_t count)
{
    return static_cast<char **>(std::calloc(count + 1, sizeof(char *)));
}

// The distinct names of the form, each held once by pointer with its
// hash: open addressing in a power-of-two table at most half full, so
// that adding a name costs a few probes whatever the form's size.
class NameSet {
public:
    // The table starts at 16 slots and doubles until it has at least twice `most` slots; for
    // `most` 20 that is 64. The probe loop in add ends only while no more than `most` names are
    // added.
    explicit NameSet(size_t most)
    {
        while (slots_ < 2 * most) slots_ *= 2;
        table_ = static_cast<Slot *>(std::calloc(slots_, sizeof *table_));
    }
    ~NameSet() { std::free(table_); }
    NameSet(const NameSet &) = delete;
    NameSet &operator=(const NameSet &) = delete;

    bool ok() const { return table_ != nullptr; }
    // Adds `name`; false when it was there already.
    bool add(const char *name)
    {
        const uint32_t h = hash(name);
        size_t i = h & (slots_ - 1);
        for (; table_[i].name; i = (i + 1) & (slots_ - 1))
            if (table_[i].hash == h && std::strcmp(table_[i].name, name) == 0) return false;
        table_[i] = {name, h};
        return true;
    }

private:
    struct Slot {
        const char *name; // null: free
        uint32_t hash;
    };

    // FNV-1a over the bytes, then mixed so that the low bits, which pick
    // the slot, depend on every bit of every byte.
    static uint32_t hash(const char *s)
    {
        uint32_t h = 2166136261u;
        for (; *s; s++) h = (h ^ static_cast<unsigned char>(*s)) * 16777619u;
        h ^= h >> 16;
        h *= 0x85ebca6bu;
        h ^= h >> 13;
        h *= 0xc2b2ae35u;
        h ^= h >> 16;
        return h;
    }

    // A power of two, so `& (slots_ - 1)` picks a slot and wraps the probe.
    size_t slots_ = 16;
    Slot *table_ = nullptr;
};

} // namespace

cgiFormResultType cgiFormString(const char *name, char *result, int max)
{
    return formStringWith(name, result, max, 1);
}

cgiFormResultType cgiFormStringNoNewlines(const char *name, char *result, int max)
{
    return formStringWith(name, result, max, 0);
}

// strlen + 1 is enough for either string accessor, because collapsing a run of k CR and LF bytes
// yields at most k LFs. A missing name needs 1 byte for the terminator.
cgiFormResultType cgiFormStringSpaceNeeded(const char *name, int *result)
{
    const cgiFormEntry *e = cgiFormEntryFindFirst(name);
    if (!e) {
        *result = 1;
        return cgiFormNotFound;
    }
    *result = static_cast<int>(std::strlen(e->value)) + 1;
    return cgiFormSuccess;
}

// Counts the values and then copies them. Both passes use the one shared find cursor, so no other
// find may run in between.
cgiFormResultType cgiFormStringMultiple(const char *name, char ***result)
{
    size_t count = 0;
    for (const cgiFormEntry *e = cgiFormEntryFindFirst(name); e; e = cgiFormEntryFindNext())
        count++;
    char **array = newStringArray(count);
    *result = array;
    if (!array) return cgiFormMemory;
    // Even when the name is not found, the caller gets an empty array that must still be freed.
    if (count == 0) return cgiFormNotFound;
    size_t i = 0;
    for (const cgiFormEntry *e = cgiFormEntryFindFirst(name); e; e = cgiFormEntryFindNext()) {
        // The raw length is enough, so each copy is never truncated; CR/LF runs are still
        // collapsed.
        const int size = static_cast<int>(std::strlen(e->value)) + 1;
        array[i] = static_cast<char *>(std::malloc(static_cast<size_t>(size)));
        if (!array[i]) {
            // The slots not yet filled are still null from calloc, so the free stops after the
            // copies already made.
            cgiStringArrayFree(array);
            *result = nullptr;
            return cgiFormMemory;
        }
        cgiFormEntryString(e, array[i], size, 1);
        i++;
    }
    return cgiFormSuccess;
}

cgiFormResultType cgiFormInteger(const char *name, int *result, int defaultV)
{
    cgiFormResultType code;
    // On failure numericEntry has already stored the default.
    if (const cgiFormEntry *e = numericEntry(name, result, defaultV, false, &code))
        *result = atoiClamped(e->value);
    return code;
}

cgiFormResultType cgiFormIntegerBounded(const char *name, int *result, int min, int max,
                                        int defaultV)
{
    return clampToBounds(cgiFormInteger(name, result, defaultV), result, min, max);
}

cgiFormResultType cgiFormDouble(const char *name, double *result, double defaultV)
{
    cgiFormResultType code;
    if (const cgiFormEntry *e = numericEntry(name, result, defaultV, true, &code))
        *result = std::strtod(e->value, nullptr);
    return code;
}

cgiFormResultType cgiFormDoubleBounded(const char *name, double *result, double min, double max,
                                       double defaultV)
{
    return clampToBounds(cgiFormDouble(name, result, defaultV), result, min, max);
}

// Only the first value is matched. A value not in `choicesText` yields the default with
// cgiFormNoSuchChoice.
cgiFormResultType cgiFormSelectSingle(const char *name, const char **choicesText, int choicesTotal,
                                      int *result, int defaultV)
{
    const cgiFormEntry *e = cgiFormEntryFindFirst(name);
    if (!e) {
        *result = defaultV;
        return cgiFormNotFound;
    }
    const int i = choiceIndex(e->value, choicesText, choicesTotal);
    *result = i >= 0 ? i : defaultV;
    return i >= 0 ? cgiFormSuccess : cgiFormNoSuchChoice;
}

cgiFormResultType cgiFormRadio(const char *name, const char **valuesText, int valuesTotal,
                               int *result, int defaultV)
{
    return cgiFormSelectSingle(name, valuesText, valuesTotal, result, defaultV);
}

// `result` needs `choicesTotal` ints and is zeroed first. With choices {"a","b"} and values
// "a","x","a", the result is {1,0} with `invalid` 1 and success. A name whose values all miss
// returns cgiFormNotFound, with `invalid` counting them.
cgiFormResultType cgiFormSelectMultiple(const char *name, const char **choicesText,
                                        int choicesTotal, int *result, int *invalid)
{
    for (int i = 0; i < choicesTotal; i++) result[i] = 0;
    const cgiFormEntry *e = cgiFormEntryFindFirst(name);
    if (!e) {
        *invalid = 0;
        return cgiFormNotFound;
    }
    int hits = 0;
    int misses = 0;
    for (; e; e = cgiFormEntryFindNext()) {
        const int i = choiceIndex(e->value, choicesText, choicesTotal);
        if (i >= 0) {
            result[i] = 1;
            hits++;
        } else {
            misses++;
        }
    }
    *invalid = misses;
    return hits > 0 ? cgiFormSuccess : cgiFormNotFound;
}

cgiFormResultType cgiFormCheckboxMultiple(const char *name, const char **valuesText,
                                          int valuesTotal, int *result, int *invalid)
{
    return cgiFormSelectMultiple(name, valuesText, valuesTotal, result, invalid);
}

// Presence alone counts; the value is ignored.
cgiFormResultType cgiFormCheckboxSingle(const char *name)
{
    return cgiFormEntryFindFirst(name) ? cgiFormSuccess : cgiFormNotFound;
}

cgiFormResultType cgiFormEntries(char ***result)
{
    size_t entries = 0;
    // Walks the list directly and does not use the find cursor.
    for (const cgiFormEntry *e = cgiFormEntryFirst; e; e = e->next) entries++;
    // First the distinct names in order of first appearance, then the
    // copies the caller owns.
    NameSet seen(entries);
    const char **names = static_cast<const char **>(std::malloc((entries + 1) * sizeof *names));
    if (!seen.ok() || !names) {
        std::free(names);
        *result = nullptr;
        return cgiFormMemory;
    }
    size_t count = 0;
    for (const cgiFormEntry *e = cgiFormEntryFirst; e; e = e->next)
        if (seen.add(e->attr)) names[count++] = e->attr;
    char **array = newStringArray(count);
    *result = array;
    for (size_t i = 0; array && i < count; i++) {
        array[i] = strdup(names[i]);
        // On failure `array` becomes null, which both stops the loop and selects cgiFormMemory.
        if (!array[i]) {
            cgiStringArrayFree(array);
            *result = array = nullptr;
        }
    }
    std::free(names);
    return array ? cgiFormSuccess : cgiFormMemory;
}

void cgiStringArrayFree(char **stringArray)
{
    // Needs a non-null array ended by a null slot, as newStringArray makes.
    for (char **s = stringArray; *s; s++) std::free(*s);
    std::free(stringArray);
}
