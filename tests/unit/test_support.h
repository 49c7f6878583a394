// test_support.h - helpers shared by the unit tests: capture of the reply
// stream, memory that ends at an inaccessible page, the CGI environment,
// form entries built by hand and private temporary folders.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <sys/mman.h>
#include <system_error>
#include <unistd.h>

#include "cgic.h"
#include "cgic/runtime.h"

namespace test_support {

// Points cgiOut at a private temporary file for the lifetime of the object
// and gives back everything written to it.
class CapturedOutput {
public:
    CapturedOutput() : saved_(cgiOut), file_(std::tmpfile()) { cgiOut = file_; }
    CapturedOutput(const CapturedOutput &) = delete;
    CapturedOutput &operator=(const CapturedOutput &) = delete;
    ~CapturedOutput()
    {
        cgiOut = saved_;
        if (file_) std::fclose(file_);
    }

    bool ok() const { return file_ != nullptr; }

    // Every byte written so far.
    std::string text()
    {
        std::string out;
        if (!file_) return out;
        std::fflush(file_);
        std::fseek(file_, 0, SEEK_SET);
        char chunk[4096];
        size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, file_)) > 0) out.append(chunk, n);
        std::fseek(file_, 0, SEEK_END);
        return out;
    }

private:
    FILE *saved_;
    FILE *file_;
};

// Two pages, the second inaccessible: bytes placed at the end of the first
// make any access past them crash at once.
class GuardedMemory {
public:
    GuardedMemory() : page_(static_cast<size_t>(sysconf(_SC_PAGESIZE)))
    {
        void *p = mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                       -1, 0);
        if (p == MAP_FAILED) return;
        base_ = static_cast<char *>(p);
        if (mprotect(base_ + page_, page_, PROT_NONE) != 0) {
            munmap(base_, 2 * page_);
            base_ = nullptr;
        }
    }
    GuardedMemory(const GuardedMemory &) = delete;
    GuardedMemory &operator=(const GuardedMemory &) = delete;
    ~GuardedMemory()
    {
        if (base_) munmap(base_, 2 * page_);
    }

    bool ok() const { return base_ != nullptr; }

    // `n` bytes (at most a page) filled with `fill`, the last one right
    // before the inaccessible page.
    char *tail(size_t n, unsigned char fill)
    {
        char *p = base_ + page_ - n;
        std::memset(p, fill, n);
        return p;
    }

    // A copy of `bytes` that ends right before the inaccessible page.
    char *copy(std::string_view bytes)
    {
        char *p = base_ + page_ - bytes.size();
        std::memcpy(p, bytes.data(), bytes.size());
        return p;
    }

private:
    size_t page_;
    char *base_ = nullptr;
};

// Unsets every variable the runtime reads at the start of a request.
inline void clearCgiEnvironment()
{
    for (const cgiRequestVariable &v : cgiRequestVariables) unsetenv(v.name);
    unsetenv("CONTENT_LENGTH");
}

// Appends a form entry with the given name and value, as a parser would.
inline bool addFormEntry(std::string_view name, std::string_view value)
{
    char *attr = strndup(name.data(), name.size());
    char *text = strndup(value.data(), value.size());
    cgiFormEntry *e = (attr && text) ? cgiFormEntryCreate(attr, text, static_cast<int>(
                                                                          std::strlen(text)))
                                     : nullptr;
    if (!e) {
        std::free(attr);
        std::free(text);
        return false;
    }
    cgiFormEntryAppend(e);
    return true;
}

// The form entry list as one "name=value;" per entry, in list order (values
// read up to their first zero byte).
inline std::string formText()
{
    std::string out;
    for (const cgiFormEntry *e = cgiFormEntryFirst; e; e = e->next)
        out += std::string(e->attr) + "=" + e->value + ";";
    return out;
}

// A private folder below $TMPDIR (or /tmp), removed with its contents.
class TempDir {
public:
    TempDir()
    {
        const char *base = std::getenv("TMPDIR");
        std::string tmpl = std::string(base && *base ? base : "/tmp") + "/cgic-unit-XXXXXX";
        if (mkdtemp(tmpl.data())) path_ = tmpl;
    }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    ~TempDir()
    {
        if (path_.empty()) return;
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }

    bool ok() const { return !path_.empty(); }
    const std::string &path() const { return path_; }
    std::string file(std::string_view name) const { return path_ + "/" + std::string(name); }

    // Names of the folder's entries, "." and ".." left out.
    std::set<std::string> names() const
    {
        std::set<std::string> out;
        DIR *d = opendir(path_.c_str());
        if (!d) return out;
        while (const dirent *e = readdir(d)) {
            const std::string n = e->d_name;
            if (n != "." && n != "..") out.insert(n);
        }
        closedir(d);
        return out;
    }

private:
    std::string path_;
};

// Writes `bytes` as the whole content of `path`.
inline bool writeWholeFile(const std::string &path, std::string_view bytes)
{
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && written;
}

// The whole content of `path`; *ok tells whether the file could be opened.
inline std::string readWholeFile(const std::string &path, bool *ok = nullptr)
{
    std::string out;
    FILE *f = std::fopen(path.c_str(), "rb");
    if (ok) *ok = f != nullptr;
    if (!f) return out;
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) out.append(chunk, n);
    std::fclose(f);
    return out;
}

} // namespace test_support
