// fuzz_support.cpp - the request driver, the form checks and the watch
// over temporary files shared by the fuzz targets.
#include "fuzz_support.h"

#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cgic/runtime.h"
#include "page_hook.h"

using namespace cgic::detail;

// ---- Temporary files: every file the runtime creates exclusively
// passes here (the targets link with -Wl,--wrap=openat64: the runtime is
// built with 64-bit file offsets, and openat is openat64 then). ----
namespace {
// Paths created with O_CREAT|O_EXCL since the last checkTempFilesRemoved. This is a function-local
// static, so it is built on first use.
std::vector<std::string> &madeFiles()
{
    static std::vector<std::string> files;
    return files;
}
} // namespace

extern "C" int __real_openat64(int folder, const char *name, int flags, ...);
// The linker sends the runtime's openat64 calls here. The mode is read from the variadic arguments
// only when O_CREAT or O_TMPFILE is set, because a mode argument is passed only in those cases.
extern "C" int __wrap_openat64(int folder, const char *name, int flags, ...)
{
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list args;
        va_start(args, flags);
        mode = va_arg(args, mode_t);
        va_end(args);
    }
    const int fd = __real_openat64(folder, name, flags, mode);
    // Failed opens and non-exclusive opens are returned untouched and not recorded. An O_TMPFILE
    // open without O_CREAT|O_EXCL is not recorded either.
    if (fd < 0 || (flags & (O_CREAT | O_EXCL)) != (O_CREAT | O_EXCL)) return fd;
    std::string path = name;
    // Absolute names and names relative to the current directory are recorded exactly as given.
    if (folder != AT_FDCWD && name[0] != '/') {
        // Relative to a folder descriptor: the folder's path in front.
        char link[32], where[4096];
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", folder);
        // readlink does not add a terminator, so only the n bytes it reports are used. If n equals
        // the buffer size the path may be cut short, so the check rejects it.
        const ssize_t n = readlink(link, where, sizeof where);
        FUZZ_CHECK(n > 0 && static_cast<size_t>(n) < sizeof where);
        path = std::string(where, static_cast<size_t>(n)) + "/" + name;
    }
    madeFiles().push_back(path);
    return fd;
}

namespace fuzz {

// Prints the failed condition with its location and then aborts; libFuzzer treats the abort as a
// crash and saves the input.
void fail(const char *what, const char *file, int line)
{
    std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, what);
    std::abort();
}

// lstat also finds a dangling symbolic link. A file left behind is reported and removed before
// failing, and the list is cleared after a clean pass.
void checkTempFilesRemoved()
{
    for (const std::string &path : madeFiles()) {
        struct stat st {};
        if (lstat(path.c_str(), &st) == 0) {
            std::fprintf(stderr, "temporary file left behind: %s\n", path.c_str());
            unlink(path.c_str());
            fail("every temporary file is removed", __FILE__, __LINE__);
        }
    }
    madeFiles().clear();
}

const std::string &privateDir()
{
    // The lambda runs once, on the first call. mkdtemp replaces XXXXXX in place and creates the
    // folder readable only by its owner. /dev/shm is tried first and /tmp only when that fails.
    static const std::string dir = [] {
        // In memory where there is such a folder: the replay target writes
        // two files per input.
        char shm[] = "/dev/shm/cgic_fuzz.XXXXXX";
        char tmp[] = "/tmp/cgic_fuzz.XXXXXX";
        const char *made = mkdtemp(shm);
        if (!made) made = mkdtemp(tmp);
        FUZZ_CHECK(made != nullptr);
        return std::string(made);
    }();
    return dir;
}

std::FILE *memoryStream(std::string_view bytes)
{
    // The bytes go into an anonymous memory file, so nothing is left on disk.
    const int fd = memfd_create("fuzz_body", MFD_CLOEXEC);
    if (fd < 0) return nullptr;
    // A short write or a failed rewind gives null, so the stream never starts partway through the
    // bytes.
    if (write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) ||
        lseek(fd, 0, SEEK_SET) != 0) {
        close(fd);
        return nullptr;
    }
    std::FILE *f = fdopen(fd, "rb");
    // On success the FILE owns the descriptor and fclose closes it. On failure the descriptor is
    // closed here so it does not leak.
    if (!f) close(fd);
    return f;
}

// ---- Requests ----

namespace {

// A linear search of the runtime's table of request variables; only names found there are set from
// a request.
bool knownVariable(std::string_view name)
{
    for (const cgic::detail::RequestVariable &v : cgic::detail::requestVariables)
        if (name == v.name) return true;
    return false;
}

} // namespace

// Returns the first line with that name; later duplicates are not reached.
const std::string *Request::variable(std::string_view name) const
{
    for (const auto &[n, v] : variables)
        if (n == name) return &v;
    return nullptr;
}

// body is a view into `data`, so the input must outlive the Request. For example,
// "CONTENT_LENGTH=3\r\n\r\nabc" gives one variable, ("CONTENT_LENGTH", "3"), and the body "abc".
Request splitRequest(const uint8_t *data, size_t size)
{
    Request r;
    std::string_view rest(reinterpret_cast<const char *>(data), size);
    while (!rest.empty()) {
        const size_t eol = rest.find('\n');
        std::string_view line = rest.substr(0, eol);
        rest = eol == std::string_view::npos ? std::string_view() : rest.substr(eol + 1);
        // Removing one trailing CR lets CRLF lines, and a CRLF blank line, work the same as LF
        // ones.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) {
            // The body is everything after the first blank line, further blank lines included.
            r.body = rest;
            break;
        }
        const size_t eq = line.find('=');
        // Lines without '=' or with an unknown name are skipped. The value is split at the first
        // '=', so it may itself contain '='.
        if (eq == std::string_view::npos || !knownVariable(line.substr(0, eq))) continue;
        r.variables.emplace_back(std::string(line.substr(0, eq)), std::string(line.substr(eq + 1)));
    }
    return r;
}

int runRequest(const Request &request, int (*page)())
{
    // Standard input becomes a memory file holding the body; the same open
    // file serves every run, rewound and refilled.
    static const int bodyFd = [] {
        // Runs once. dup2 makes the memory file descriptor 0, so the runtime reads its body
        // through ordinary standard input.
        const int fd = memfd_create("fuzz_stdin", 0);
        FUZZ_CHECK(fd >= 0 && dup2(fd, STDIN_FILENO) == STDIN_FILENO);
        // Unbuffered: a rewind could otherwise keep serving the bytes of
        // an earlier run from the stream's buffer.
        FUZZ_CHECK(std::setvbuf(stdin, nullptr, _IONBF, 0) == 0);
        return fd;
    }();
    // Truncating and then writing at offset 0 replaces the previous run's body completely, even
    // when the new body is shorter.
    FUZZ_CHECK(ftruncate(bodyFd, 0) == 0);
    FUZZ_CHECK(pwrite(bodyFd, request.body.data(), request.body.size(), 0) ==
               static_cast<ssize_t>(request.body.size()));
    // Rewinds the stdin stream to match the refilled file, and clearerr drops the end-of-file flag
    // left by the last run.
    FUZZ_CHECK(std::fseek(stdin, 0, SEEK_SET) == 0);
    std::clearerr(stdin);

    // Every known variable is cleared first, so a variable from an earlier input cannot leak into
    // this one. setenv overwrites, so when a name appears twice the later line wins.
    for (const cgic::detail::RequestVariable &v : cgic::detail::requestVariables) unsetenv(v.name);
    for (const auto &[name, value] : request.variables) setenv(name.c_str(), value.c_str(), 1);

    // The page's replies go nowhere.
    static std::FILE *nowhere = std::fopen("/dev/null", "w");
    // The hook is set only for the duration of cgiRequestMain and cleared right after it.
    test_support::pageHandler = page;
    const int result = cgiRequestMain(environ);
    test_support::pageHandler = nullptr;
    // After the run, anything the runtime still writes to cgiOut is discarded.
    cgiOut = nowhere;
    // By the time cgiRequestMain returns, the runtime must have freed its form list.
    FUZZ_CHECK(cgiFormEntryFirst == nullptr);
    return result;
}

// ---- Form checks ----

namespace {

size_t countEntries(const char *name)
{
    size_t n = 0;
    for (const cgiFormEntry *e = cgiFormEntryFirst; e; e = e->next)
        if (std::strcmp(e->attr, name) == 0) n++;
    return n;
}

// Finds the entry that the name-based accessors act on: the first one with that name in list
// order.
const cgiFormEntry *firstEntry(const char *name)
{
    for (const cgiFormEntry *e = cgiFormEntryFirst; e; e = e->next)
        if (std::strcmp(e->attr, name) == 0) return e;
    return nullptr;
}

// Counts the entries of a null-terminated array, not including the terminator.
size_t arrayLength(char **array)
{
    size_t n = 0;
    while (array[n]) n++;
    return n;
}

void checkStrings(const char *name, const cgiFormEntry *first)
{
    int needed = 0;
    const cgiFormResultType r = cgiFormStringSpaceNeeded(name, &needed);
    FUZZ_CHECK(r == (first ? cgiFormSuccess : cgiFormNotFound));
    // needed counts the terminator, so it is at least 1 even when the field is missing.
    FUZZ_CHECK(needed >= 1);
    std::vector<char> full(static_cast<size_t>(needed));
    for (int newlines = 0; newlines < 2; newlines++) {
        // The first pass uses the reader that strips newlines and the second pass uses the plain
        // reader.
        auto get = newlines ? cgiFormString : cgiFormStringNoNewlines;
        const cgiFormResultType whole = get(name, full.data(), needed);
        FUZZ_CHECK(first ? (whole == cgiFormSuccess || whole == cgiFormEmpty)
                         : whole == cgiFormNotFound);
        const size_t length = strnlen(full.data(), full.size());
        FUZZ_CHECK(length < full.size());
        // Empty is reported exactly when the field exists and its value comes back as "".
        FUZZ_CHECK((whole == cgiFormEmpty) == (first && length == 0));
        if (!newlines) FUZZ_CHECK(std::strpbrk(full.data(), "\r\n") == nullptr);
        // A smaller buffer gets a prefix, and Truncated exactly when short.
        for (int max : {1, 2, 3, 8}) {
            char small[8];
            std::memset(small, 'x', sizeof small);
            const cgiFormResultType r2 = get(name, small, max);
            const size_t got = strnlen(small, sizeof small);
            // Whatever the result, the copy ends within max bytes and is a prefix of the full
            // value.
            FUZZ_CHECK(got < static_cast<size_t>(max));
            FUZZ_CHECK(std::memcmp(small, full.data(), got) == 0);
            // Truncated exactly when the value does not fit in max-1 bytes. For example, a length
            // of 3 with max 3 is truncated, while max 8 succeeds.
            if (first) FUZZ_CHECK((r2 == cgiFormTruncated) == (length >= static_cast<size_t>(max)));
        }
    }

    char **all = nullptr;
    const cgiFormResultType m = cgiFormStringMultiple(name, &all);
    FUZZ_CHECK(m == (first ? cgiFormSuccess : cgiFormNotFound) && all);
    FUZZ_CHECK(arrayLength(all) == countEntries(name));
    if (first) {
        cgiFormString(name, full.data(), needed);
        // The first element of the list must equal what cgiFormString reads, which is the first
        // entry's value.
        FUZZ_CHECK(std::strcmp(all[0], full.data()) == 0);
    }
    cgiStringArrayFree(all);
}

void checkNumbers(const char *name, const cgiFormEntry *first)
{
    int i = 1234;
    cgiFormResultType r = cgiFormInteger(name, &i, -7);
    if (!first) FUZZ_CHECK(r == cgiFormNotFound);
    // Whenever the read fails, the default is what gets stored.
    if (r != cgiFormSuccess) FUZZ_CHECK(i == -7);
    const int plain = i;
    r = cgiFormIntegerBounded(name, &i, -100, 100, 5);
    // A bounded success must agree with the unbounded reading; Constrained stores the bound that
    // was crossed, and any other result stores the default 5.
    if (r == cgiFormSuccess)
        FUZZ_CHECK(i == plain && i >= -100 && i <= 100);
    else if (r == cgiFormConstrained)
        FUZZ_CHECK(i == -100 || i == 100);
    else
        FUZZ_CHECK(i == 5);

    double d = 0.5;
    r = cgiFormDouble(name, &d, -7.0);
    if (!first) FUZZ_CHECK(r == cgiFormNotFound);
    if (r != cgiFormSuccess) FUZZ_CHECK(d == -7.0);
    r = cgiFormDoubleBounded(name, &d, -1.0, 1.0, 0.25);
    if (r == cgiFormConstrained)
        FUZZ_CHECK(d == -1.0 || d == 1.0);
    else if (r == cgiFormSuccess)
        FUZZ_CHECK(std::isnan(d) || (d >= -1.0 && d <= 1.0));
    else
        FUZZ_CHECK(d == 0.25);
}

void checkChoices(const char *name, const cgiFormEntry *first)
{
    const char *choices[] = {"", "0", "1", "on", first ? first->value : "x"};
    constexpr int total = 5;
    int index = 99;
    cgiFormResultType r = cgiFormSelectSingle(name, choices, total, &index, 3);
    if (r == cgiFormSuccess) {
        FUZZ_CHECK(index >= 0 && index < total && std::strcmp(choices[index], first->value) == 0);
    } else {
        FUZZ_CHECK(index == 3 && r == (first ? cgiFormNoSuchChoice : cgiFormNotFound));
    }
    FUZZ_CHECK(first == nullptr || r == cgiFormSuccess);
    int radio = 99;
    // The radio reader must give the same result and index as the single select.
    FUZZ_CHECK(cgiFormRadio(name, choices, total, &radio, 3) == r && radio == index);

    for (auto multiple : {cgiFormSelectMultiple, cgiFormCheckboxMultiple}) {
        int flags[total];
        // Every byte is set to 0x55 first, so a flag the reader leaves unwritten fails the 0-or-1
        // check.
        std::memset(flags, 0x55, sizeof flags);
        int invalid = -1;
        r = multiple(name, choices, total, flags, &invalid);
        int hits = 0;
        for (int f : flags) {
            FUZZ_CHECK(f == 0 || f == 1);
            hits += f;
        }
        // invalid counts the values that match no choice, so it can never exceed the number of
        // entries with this name.
        FUZZ_CHECK(invalid >= 0 && static_cast<size_t>(invalid) <= countEntries(name));
        FUZZ_CHECK((r == cgiFormSuccess) == (hits > 0));
        if (first) {
            int match = 0;
            while (std::strcmp(choices[match], first->value) != 0) match++;
            FUZZ_CHECK(flags[match] == 1);
        }
    }
    FUZZ_CHECK(cgiFormCheckboxSingle(name) == (first ? cgiFormSuccess : cgiFormNotFound));
}

// The bytes a strict reader sees of the first value: "" for an upload or
// no field.
std::string_view heldValue(const cgiFormEntry *first)
{
    if (!first) return {};
    return {first->value, static_cast<size_t>(heldLength(first))};
}

// Whether `v` is wholly a decimal integer as the strict reader takes it.
bool isWholeInteger(std::string_view v)
{
    // At most one leading sign is allowed. "-12" is accepted, while "+" alone and "1 " are not.
    if (!v.empty() && (v[0] == '+' || v[0] == '-')) v.remove_prefix(1);
    if (v.empty()) return false;
    for (char c : v)
        if (c < '0' || c > '9') return false;
    return true;
}

// Whether `v` is UTF-8 without a control character (C0, DEL, C1): a
// plain reading of RFC 3629, apart from the reader's own.
bool isOneLineUtf8(std::string_view v)
{
    for (size_t i = 0; i < v.size();) {
        const auto c = static_cast<unsigned char>(v[i]);
        // The leading byte gives the sequence length: 0xxxxxxx is 1, 110xxxxx is 2, 1110xxxx is 3,
        // 11110xxx is 4. A continuation byte or 0xF8 and above gives 0 and is rejected.
        size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > v.size()) return false;
        // 0x7F >> n keeps the payload bits of the leading byte; for n = 2 the mask is 0x1F.
        unsigned long code = n == 1 ? c : c & (0x7F >> n);
        for (size_t k = 1; k < n; k++) {
            const auto t = static_cast<unsigned char>(v[i + k]);
            // Every following byte must have the form 10xxxxxx.
            if ((t >> 6) != 2) return false;
            code = code << 6 | (t & 0x3F);
        }
        // The least code point for each length rules out overlong forms. For example, C0 80
        // decodes to 0, which is below 0x80.
        const unsigned long least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < least[n] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        if (code < 0x20 || (code >= 0x7F && code <= 0x9F)) return false;
        i += n;
    }
    return true;
}

// The strict readers against a plain reading of what they accept: a value
// is valid only when it is wholly of its kind and within its bounds, and
// every failure leaves the output zeroed.
void checkStrictReaders(const char *name, const cgiFormEntry *first)
{
    const std::string_view v = heldValue(first);
    const bool plain = first && !isUpload(first);
    // The narrow range exercises TooSmall and TooLarge; the full int range checks values near the
    // ends of int.
    for (const auto &[lo, hi] : {std::pair{-1000, 1000}, std::pair{INT_MIN, INT_MAX}}) {
        int n = 12345;
        const cgiFieldResultType r = cgiFieldInteger(name, lo, hi, &n);
        if (!first) FUZZ_CHECK(r == cgiFieldMissing);
        if (r == cgiFieldValid) {
            FUZZ_CHECK(plain && isWholeInteger(v) && n >= lo && n <= hi);
            // A valid result must be the value's decimal reading, not just any number inside the
            // bounds.
            FUZZ_CHECK(std::strtoll(std::string(v).c_str(), nullptr, 10) == n);
        } else {
            FUZZ_CHECK(n == 0);
            if (r == cgiFieldTooSmall || r == cgiFieldTooLarge) FUZZ_CHECK(isWholeInteger(v));
            if (plain && !v.empty() && !isWholeInteger(v)) FUZZ_CHECK(r == cgiFieldMalformed);
        }
    }
    const char *text = nullptr;
    int length = -1;
    const cgiFieldResultType t = cgiFieldText(name, 0, 64, &text, &length);
    // Text is never null and is always terminated at text[length], even when the read fails.
    FUZZ_CHECK(text && length >= 0 && text[length] == '\0');
    if (t == cgiFieldValid) {
        FUZZ_CHECK(first && std::string_view(text, static_cast<size_t>(length)) == v);
        FUZZ_CHECK(v.size() <= 64 && isOneLineUtf8(v));
    } else {
        FUZZ_CHECK(length == 0 && text[0] == '\0');
        if (t == cgiFieldBadCharacters) FUZZ_CHECK(!isOneLineUtf8(v));
        // A plain value that is short enough and has no control characters must never be rejected.
        if (plain && v.size() <= 64 && isOneLineUtf8(v)) FUZZ_CHECK(false);
    }
    // The list holds a repeated "a" and an empty string, so duplicate choices and empty values are
    // both exercised.
    static const char *const choices[] = {"a", "", "b", "a"};
    int index = -1;
    const cgiFieldResultType c = cgiFieldChoice(name, choices, 4, &index);
    if (c == cgiFieldValid) {
        // When a choice appears twice, its first index wins, so "a" must give 0.
        FUZZ_CHECK(index >= 0 && index < 4 && v == choices[index] && (v != "a" || index == 0));
    } else {
        FUZZ_CHECK(index == 0);
        if (plain) FUZZ_CHECK(v != "a" && v != "b" && !v.empty());
    }
    int checked = -1;
    const cgiFieldResultType b = cgiFieldCheckbox(name, nullptr, &checked);
    // A valid checkbox reports 1 exactly when the field is present; any other result leaves 0.
    FUZZ_CHECK(b == cgiFieldValid ? checked == (first ? 1 : 0) : checked == 0);
    if (plain) FUZZ_CHECK((b == cgiFieldValid) == (v == "on"));
}

} // namespace

// Every name is checked, including duplicates of the same name, plus the extra name.
void checkForm(std::string_view extraName)
{
    std::vector<std::string> names;
    for (const cgiFormEntry *e = cgiFormEntryFirst; e; e = e->next) {
        // Even entries that are not uploads must carry non-null file name, content type and
        // temporary file strings.
        FUZZ_CHECK(e->attr && e->value && entryFileName(e) && entryContentType(e) && entryTempFile(e));
        names.push_back(std::string(e->attr));
    }
    // The extra name is cut at its first zero byte because the accessors take C strings. It may be
    // empty or repeat a name already in the form.
    names.emplace_back(extraName.substr(0, extraName.find('\0')));
    for (const std::string &n : names) {
        const cgiFormEntry *first = firstEntry(n.c_str());
        checkStrings(n.c_str(), first);
        checkNumbers(n.c_str(), first);
        checkChoices(n.c_str(), first);
        checkStrictReaders(n.c_str(), first);
    }

    char **distinct = nullptr;
    // Distinct names come back in order of first appearance, so "a", "b", "a" gives {"a", "b"}.
    FUZZ_CHECK(cgiFormEntries(&distinct) == cgiFormSuccess && distinct);
    size_t expected = 0;
    for (const cgiFormEntry *e = cgiFormEntryFirst; e; e = e->next)
        if (firstEntry(e->attr) == e) {
            FUZZ_CHECK(distinct[expected] && std::strcmp(distinct[expected], e->attr) == 0);
            expected++;
        }
    FUZZ_CHECK(arrayLength(distinct) == expected);
    cgiStringArrayFree(distinct);
}

namespace {

void checkDeclared(cgiFormResultType (*get)(const char *, char *, int), const char *name,
                   const char *declared, cgiFormResultType emptyCode)
{
    for (int space : {0, 1, 4, 2048}) {
        char out[2048];
        std::memset(out, 'x', sizeof out);
        const cgiFormResultType r = get(name, out, space);
        // With zero space the output must be left untouched.
        if (space == 0) {
            FUZZ_CHECK(out[0] == 'x');
            continue;
        }
        const size_t length = std::strlen(declared);
        FUZZ_CHECK(strnlen(out, static_cast<size_t>(space)) < static_cast<size_t>(space));
        // The copy must match the declared text in all bytes that fit: at most space-1 of them,
        // followed by a terminator. For example, "abc" in space 4 succeeds, while space 1 gives ""
        // and Truncated.
        FUZZ_CHECK(std::strncmp(out, declared, static_cast<size_t>(space) - 1) == 0);
        if (length == 0)
            FUZZ_CHECK(r == emptyCode);
        else
            FUZZ_CHECK(r ==
                       (length < static_cast<size_t>(space) ? cgiFormSuccess : cgiFormTruncated));
    }
}

} // namespace

std::vector<std::string> checkUploads()
{
    std::vector<std::string> contents;
    for (const cgiFormEntry *e = cgiFormEntryFirst; e; e = e->next) {
        // An entry is an upload exactly when its temporary file name is non-empty.
        const bool upload = entryTempFile(e)[0] != '\0';
        if (!upload) {
            // For a field that is not an upload, the content is its value up to the first zero
            // byte.
            contents.push_back(std::string(e->value, std::strlen(e->value)));
            continue;
        }
        std::string bytes;
        // Accessors reach the first entry of a name; read this one directly.
        if (std::FILE *in = std::fopen(entryTempFile(e), "rb")) {
            char buf[4096];
            size_t n;
            while ((n = std::fread(buf, 1, sizeof buf, in)) > 0) bytes.append(buf, n);
            std::fclose(in);
        } else {
            FUZZ_CHECK(!"an upload's file can be read");
        }
        struct stat st {};
        FUZZ_CHECK(stat(entryTempFile(e), &st) == 0 && (st.st_mode & 0777) == 0600);
        // A negative valueLength skips the size comparison.
        if (e->valueLength >= 0) FUZZ_CHECK(bytes.size() == static_cast<size_t>(e->valueLength));
        contents.push_back(bytes);
    }

    for (const cgiFormEntry *e = cgiFormEntryFirst; e; e = e->next) {
        // Only the first entry of each name is checked here, because the accessors look entries up
        // by name.
        if (firstEntry(e->attr) != e) continue;
        const bool upload = entryTempFile(e)[0] != '\0';
        checkDeclared(cgiFormFileName, e->attr, entryFileName(e), cgiFormNoFileName);
        checkDeclared(cgiFormFileContentType, e->attr, entryContentType(e), cgiFormNoContentType);
        int size = -1;
        const cgiFormResultType s = cgiFormFileSize(e->attr, &size);
        FUZZ_CHECK(s == (upload ? cgiFormSuccess : cgiFormNotAFile));
        FUZZ_CHECK(size == (upload ? e->valueLength : 0));
        FUZZ_CHECK(cgiFormFileSize(e->attr, nullptr) == s);

        // f starts out non-null, so a failed open must itself set it to null for the check below
        // to pass.
        cgiFilePtr f = reinterpret_cast<cgiFilePtr>(&size);
        const cgiFormResultType o = cgiFormFileOpen(e->attr, &f);
        if (!upload) {
            FUZZ_CHECK(o == cgiFormNotAFile && f == nullptr);
            continue;
        }
        FUZZ_CHECK(o == cgiFormSuccess && f != nullptr);
        // Reads in blocks of changing size until EOF.
        size_t total = 0;
        int block = 1;
        for (;;) {
            char buf[600];
            int got = -1;
            const cgiFormResultType r = cgiFormFileRead(f, buf, block, &got);
            if (r == cgiFormEOF) break;
            FUZZ_CHECK(r == cgiFormSuccess && got > 0 && got <= block);
            total += static_cast<size_t>(got);
            // Block sizes run 1, 4, 13, 40, 121, 364, 494, ... and always stay between 1 and 599,
            // so they fit in buf.
            block = block * 3 % 599 + 1;
        }
        int got = 7;
        char one;
        // A zero-byte read at end of file still reports EOF and does not touch got.
        FUZZ_CHECK(cgiFormFileRead(f, &one, 0, &got) == cgiFormEOF && got == 7);
        FUZZ_CHECK(cgiFormFileClose(f) == cgiFormSuccess);
        if (e->valueLength >= 0) FUZZ_CHECK(total == static_cast<size_t>(e->valueLength));
    }
    // A null handle fails with OpenFailed for both read and close.
    FUZZ_CHECK(cgiFormFileRead(nullptr, nullptr, 1, nullptr) == cgiFormOpenFailed);
    FUZZ_CHECK(cgiFormFileClose(nullptr) == cgiFormOpenFailed);
    return contents;
}

std::vector<Entry> formEntries()
{
    std::vector<Entry> entries;
    // checkUploads returns the contents in list order, so contents[i] belongs to the i-th entry.
    const std::vector<std::string> contents = checkUploads();
    size_t i = 0;
    for (const cgiFormEntry *e = cgiFormEntryFirst; e; e = e->next, i++)
        entries.push_back({e->attr, contents[i], entryFileName(e), entryContentType(e), e->valueLength,
                           entryTempFile(e)[0] != '\0'});
    return entries;
}

} // namespace fuzz
