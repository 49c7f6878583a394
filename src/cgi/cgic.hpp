// cgic.hpp - the request seen from C++: form fields read in place as
// std::string_view, numbers as std::optional, uploads as a move-only
// owner, and the reply. Header-only, over the C interface of cgic.h.
//
// Built like the firmware's pages (C++20, -fno-exceptions, -fno-rtti,
// linked by the C driver): every piece used here is inline and needs
// nothing from libstdc++, so a page keeps needing only the C library. A
// page that reaches for a library piece that does need libstdc++ (for
// example std::string_view::substr, which can throw) fails to link that
// way, loudly, instead of growing a run-time dependency.
//
// Lifetime: every std::string_view handed out points into the runtime's
// form and stays valid until the request ends (cgiMain returns, or
// cgiReadEnvironment replaces the form). Names are passed as terminated
// C strings and match exactly and case-sensitively, as in the C
// accessors. A range keeps the name by pointer: it must outlive the range.
//
// The ranges walk the form with cgiFormFieldNext: they neither move nor
// follow the lookup of the C accessors, so a loop over them may call any
// C accessor, or cgic::integer and friends, inside.
#ifndef CGIC_HPP
#define CGIC_HPP

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <optional>
#include <span>
#include <string_view>

#include "cgic.h"
#include "cgidef.h"

namespace cgic {

// One entry of the form, in request order.
class entry {
public:
    entry() = default;
    // The field name.
    std::string_view name() const { return name_; }
    // The value, raw: every byte the field carried, CR, LF and NUL
    // included, for a multipart field; a URL-encoded value ends at its
    // first NUL (as does every value after cgiReadEnvironment). "" for an
    // uploaded file (read it through cgic::upload).
    std::string_view value() const { return value_; }

private:
    friend class entry_iterator;
    std::string_view name_;
    std::string_view value_;
};

// Forward iterator over the entries, optionally only those of one name.
class entry_iterator {
public:
    using value_type = entry;
    using difference_type = std::ptrdiff_t;
    using iterator_category = std::forward_iterator_tag;

    entry_iterator() = default;
    // At the first entry whose name is `only` (null: any name).
    explicit entry_iterator(const char *only) : only_(only) { seek(nullptr); }

    // The entry in the C interface; null at the end.
    const cgiFormField *field() const { return at_; }

    const entry &operator*() const { return current_; }
    const entry *operator->() const { return &current_; }
    entry_iterator &operator++()
    {
        if (at_) seek(at_);
        return *this;
    }
    entry_iterator operator++(int)
    {
        entry_iterator before = *this;
        ++*this;
        return before;
    }
    friend bool operator==(const entry_iterator &a, const entry_iterator &b)
    {
        return a.at_ == b.at_;
    }
    friend bool operator==(const entry_iterator &a, std::default_sentinel_t) { return !a.at_; }

private:
    // Moves to the first matching entry after `after` (null: from the
    // start of the form).
    void seek(const cgiFormField *after)
    {
        for (;;) {
            const char *name;
            const char *value;
            int length;
            at_ = cgiFormFieldNext(after, &name, &value, &length);
            if (!at_) {
                current_ = entry();
                return;
            }
            if (!only_ || std::strcmp(name, only_) == 0) {
                current_.name_ = std::string_view(name);
                current_.value_ = std::string_view(value, static_cast<std::size_t>(length));
                return;
            }
            after = at_;
        }
    }

    const cgiFormField *at_ = nullptr;
    const char *only_ = nullptr;
    entry current_;
};

// Every entry of the form (or only those named `only`), in request
// order, duplicates included.
class entry_range {
public:
    explicit entry_range(const char *only = nullptr) : only_(only) {}
    entry_iterator begin() const { return entry_iterator(only_); }
    std::default_sentinel_t end() const { return {}; }
    bool empty() const { return begin() == end(); }

private:
    const char *only_;
};

// Every value of one name, in request order.
class value_range {
public:
    class iterator {
    public:
        using value_type = std::string_view;
        using difference_type = std::ptrdiff_t;
        using iterator_concept = std::forward_iterator_tag;
        using iterator_category = std::input_iterator_tag; // yields by value

        iterator() = default;
        explicit iterator(entry_iterator at) : at_(at) {}
        std::string_view operator*() const { return at_->value(); }
        iterator &operator++()
        {
            ++at_;
            return *this;
        }
        iterator operator++(int)
        {
            iterator before = *this;
            ++at_;
            return before;
        }
        friend bool operator==(const iterator &a, const iterator &b) { return a.at_ == b.at_; }
        friend bool operator==(const iterator &a, std::default_sentinel_t s) { return a.at_ == s; }

    private:
        entry_iterator at_;
    };

    explicit value_range(const char *name) : name_(name) {}
    iterator begin() const { return iterator(entry_iterator(name_)); }
    std::default_sentinel_t end() const { return {}; }
    bool empty() const { return begin() == end(); }

private:
    const char *name_;
};

// Every entry of the form: for (const cgic::entry &e : cgic::fields()).
inline entry_range fields()
{
    return entry_range();
}

// Every value of `name`: for (std::string_view v : cgic::values("port")).
inline value_range values(const char *name)
{
    return value_range(name);
}

// The first value of `name`, raw and uncopied (see entry::value); empty
// when no such field was submitted. For a value without CR, LF or NUL
// this is exactly what cgiFormString delivers; cgiFormString turns each
// run of line breaks into LFs and stops at a NUL, this does neither.
inline std::optional<std::string_view> field(const char *name)
{
    const value_range all(name);
    const value_range::iterator first = all.begin();
    if (first == all.end()) return std::nullopt;
    return *first;
}

// The first value of `name` read as cgiFormInteger reads it: after
// blanks (space, tab, CR, LF) it must begin with a digit, '+' or '-';
// then strtol rules in base 10, text after the digits ignored, a value
// beyond int clamped to INT_MIN / INT_MAX ("+" alone reads as 0). Empty
// when the field is missing, empty or does not begin like a number.
inline std::optional<int> integer(const char *name)
{
    int v = 0;
    if (cgiFormInteger(name, &v, 0) != cgiFormSuccess) return std::nullopt;
    return v;
}

// As integer(name), then clamped to [min, max] (cgiFormIntegerBounded).
inline std::optional<int> integer(const char *name, int min, int max)
{
    int v = 0;
    const cgiFormResultType r = cgiFormIntegerBounded(name, &v, min, max, 0);
    if (r != cgiFormSuccess && r != cgiFormConstrained) return std::nullopt;
    return v;
}

// The first value of `name` read as cgiFormDouble reads it: as integer(),
// but '.' may also begin it; then strtod rules (exponent, "inf" and "nan"
// after a sign, hexadecimal), text after the number ignored.
inline std::optional<double> number(const char *name)
{
    double v = 0;
    if (cgiFormDouble(name, &v, 0) != cgiFormSuccess) return std::nullopt;
    return v;
}

// As number(name), then clamped to [min, max] (cgiFormDoubleBounded; a
// NaN stays NaN).
inline std::optional<double> number(const char *name, double min, double max)
{
    double v = 0;
    const cgiFormResultType r = cgiFormDoubleBounded(name, &v, min, max, 0);
    if (r != cgiFormSuccess && r != cgiFormConstrained) return std::nullopt;
    return v;
}

// An uploaded file opened for reading: the first field of its name that
// came as a multipart part with a file name. Move-only; closes its
// handle when destroyed. Each open reads the file from its start.
class upload {
public:
    // Empty when no such field was submitted, when its first occurrence
    // is not an uploaded file, or when the file cannot be opened.
    static std::optional<upload> open(const char *name)
    {
        const char *fileName;
        const char *contentType;
        int size;
        if (cgiFormFieldFile(entry_iterator(name).field(), &fileName, &contentType, &size) !=
            cgiFormSuccess)
            return std::nullopt;
        cgiFilePtr file = nullptr;
        if (cgiFormFileOpen(name, &file) != cgiFormSuccess) return std::nullopt;
        return upload(file, fileName, contentType, size);
    }

    upload(upload &&other) noexcept
        : file_(other.file_), fileName_(other.fileName_), contentType_(other.contentType_),
          size_(other.size_)
    {
        other.file_ = nullptr;
    }
    upload &operator=(upload &&other) noexcept
    {
        if (this != &other) {
            close();
            file_ = other.file_;
            fileName_ = other.fileName_;
            contentType_ = other.contentType_;
            size_ = other.size_;
            other.file_ = nullptr;
        }
        return *this;
    }
    upload(const upload &) = delete;
    upload &operator=(const upload &) = delete;
    ~upload() { close(); }

    // The file name the client declared (never empty for an upload).
    std::string_view file_name() const { return fileName_; }
    // The part's content type without its parameters; "" when none.
    std::string_view content_type() const { return contentType_; }
    // The file's size in bytes.
    int size() const { return size_; }
    // Reads up to buffer.size() bytes; the count read, 0 at the end of the
    // file (and after a read error, which the runtime does not tell apart).
    std::size_t read(std::span<char> buffer)
    {
        const std::size_t most = 0x7fffffff; // the C read takes an int
        const int want = static_cast<int>(buffer.size() < most ? buffer.size() : most);
        int got = 0;
        if (!file_ || want == 0 ||
            cgiFormFileRead(file_, buffer.data(), want, &got) != cgiFormSuccess)
            return 0;
        return static_cast<std::size_t>(got);
    }

private:
    upload(cgiFilePtr file, const char *fileName, const char *contentType, int size)
        : file_(file), fileName_(fileName), contentType_(contentType), size_(size)
    {
    }
    void close()
    {
        if (file_) cgiFormFileClose(file_);
        file_ = nullptr;
    }

    cgiFilePtr file_;
    const char *fileName_;
    const char *contentType_;
    int size_;
};

// The reply, written to cgiOut: headers first, then the body.
namespace reply {

// The Content-type header line and the blank line that ends the headers
// (CR and LF in the text are dropped).
inline void content_type(const char *mimeType)
{
    cgiHeaderContentType(mimeType);
}

// Body bytes as they are; false when the write failed.
inline bool write(std::string_view bytes)
{
    return std::fwrite(bytes.data(), 1, bytes.size(), cgiOut) == bytes.size();
}

// Body text HTML-escaped ('<', '&', '>'); false when a write failed.
inline bool html(std::string_view text)
{
    return cgiHtmlEscapeData(text.data(), static_cast<int>(text.size())) == cgiFormSuccess;
}

// The whole JSON status reply of the device helpers (cgi_response_print):
// the text/plain header, then {"success":"true"} when `ok`, else
// {"success":"false"}, with "msg" when msg is not null. The only output
// of the request. Needs the device helpers: link cgic::cgicommon.
inline void json_status(bool ok, const char *msg = nullptr)
{
    cgi_response_print(ok ? CGI_SUCCESS : CGI_FAILED, msg);
}

// As above, success being CGI_SUCCESS (a result of the cgi_* helpers).
inline void json_status(cgi_result_t result, const char *msg = nullptr)
{
    cgi_response_print(result, msg);
}

// Anything else is refused at compile time: an int would otherwise become
// a bool, and the 0 that cgi_write_file returns for a stored record would
// answer "false". Pass a bool, or a cgi_result_t
// (static_cast<cgi_result_t>(cgi_write_file(...))).
template <typename Other>
void json_status(Other, const char *msg = nullptr) = delete;

} // namespace reply

} // namespace cgic

#endif // CGIC_HPP
