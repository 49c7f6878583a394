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
// accessors. A range or iterator finds its first entry when it is made
// and from then on compares with that entry's own name: the name passed
// in need only live through the call (a temporary's c_str() is fine).
//
// What C++ cannot check, and each view's declaration repeats: a view,
// range or iterator must not be kept past the end of the request (in a
// static, or beyond cgiMain), nor across cgiReadEnvironment, which frees
// the form it points into. Keep a copy of the bytes instead. Where a
// misuse can be seen by the compiler it does not compile: a fallback
// that is a temporary std::string (value_or), a field table that is a
// temporary array.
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
#include <type_traits>

#include "cgic.h"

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
// It yields each entry by value (two views into the form), so an entry
// taken from it outlives the iterator; the views in it do not outlive the
// request.
class entry_iterator {
public:
    using value_type = entry;
    using difference_type = std::ptrdiff_t;
    using iterator_concept = std::forward_iterator_tag;
    using iterator_category = std::input_iterator_tag; // yields by value

    entry_iterator() = default;
    // At the first entry whose name is `only` (null: any name). `only` is
    // read here only: the iterator then follows that entry's own name.
    explicit entry_iterator(const char *only) : only_(only) { seek(nullptr); }

    // The entry in the C interface; null at the end.
    const cgiFormField *field() const { return at_; }

    entry operator*() const { return current_; }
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
                if (only_) only_ = name; // the form's own copy from now on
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
// order, duplicates included. The first entry is found when the range is
// made; the range must not outlive the request.
class entry_range {
public:
    explicit entry_range(const char *only = nullptr) : first_(only) {}
    entry_iterator begin() const { return first_; }
    std::default_sentinel_t end() const { return {}; }
    bool empty() const { return begin() == end(); }

private:
    entry_iterator first_;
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

    // Finds the first value of `name` now: `name` need not outlive the
    // call. The range must not outlive the request.
    explicit value_range(const char *name) : first_(entry_iterator(name)) {}
    iterator begin() const { return first_; }
    std::default_sentinel_t end() const { return {}; }
    bool empty() const { return begin() == end(); }

private:
    iterator first_;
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

// An optional view into the form whose value_or refuses, at compile
// time, a fallback that is a temporary object (a std::string built in
// the call): the view handed back would point into it once the statement
// ends. A literal, a std::string_view or a named std::string are fine.
class field_value : public std::optional<std::string_view> {
public:
    using std::optional<std::string_view>::optional;
    field_value(std::optional<std::string_view> v) : std::optional<std::string_view>(v) {}

    std::string_view value_or(std::string_view fallback) const
    {
        return has_value() ? **this : fallback;
    }
    template <typename T>
    requires(std::is_class_v<T> &&
             !std::is_same_v<std::remove_cv_t<T>, std::string_view>) std::string_view
        value_or(T &&temporary)
    const = delete;
};

// The first value of `name`, raw and uncopied (see entry::value); empty
// when no such field was submitted. For a value without CR, LF or NUL
// this is exactly what cgiFormString delivers; cgiFormString turns each
// run of line breaks into LFs and stops at a NUL, this does neither. The
// view must not outlive the request.
inline field_value field(const char *name)
{
    const value_range all(name);
    const value_range::iterator first = all.begin();
    if (first == all.end()) return std::nullopt;
    return field_value(*first);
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

// ---- Strict fields (cgiField* of cgic.h) --------------------------------

// A strict reader's result: the value, or why the field failed.
template <typename T>
class checked {
public:
    checked(T value, cgiFieldResultType why) : value_(value), why_(why) {}

    bool ok() const { return why_ == cgiFieldValid; }
    explicit operator bool() const { return ok(); }
    // Why the field failed (cgiFieldValid when it did not).
    cgiFieldResultType why() const { return why_; }
    // The word of cgiFieldReason ("too-large").
    const char *reason() const { return cgiFieldReason(why_); }
    // The value; zero ("" for a text) when the field failed.
    T value() const { return value_; }
    T value_or(T fallback) const { return ok() ? value_ : fallback; }
    // As above; a fallback that is a temporary object does not compile
    // where the result is a view (see field_value).
    template <typename U>
    requires(std::is_same_v<T, std::string_view> &&std::is_class_v<U> &&
             !std::is_same_v<std::remove_cv_t<U>, std::string_view>) T value_or(U &&temporary)
    const = delete;

private:
    T value_;
    cgiFieldResultType why_;
};

namespace strict {

// A whole decimal integer in [min, max] (cgiFieldInteger).
inline checked<int> integer(const char *name, int min, int max)
{
    int v = 0;
    const cgiFieldResultType r = cgiFieldInteger(name, min, max, &v);
    return {v, r};
}

// A whole decimal number in [min, max] (cgiFieldNumber).
inline checked<double> number(const char *name, double min, double max)
{
    double v = 0;
    const cgiFieldResultType r = cgiFieldNumber(name, min, max, &v);
    return {v, r};
}

// The index of the value among `choices` (cgiFieldChoice):
//   static constexpr const char *zones[] = {"UTC", "CET"};
//   cgic::strict::choice("zone", zones)
inline checked<int> choice(const char *name, std::span<const char *const> choices)
{
    int v = 0;
    const cgiFieldResultType r =
        cgiFieldChoice(name, choices.data(), static_cast<int>(choices.size()), &v);
    return {v, r};
}

// A one-line UTF-8 text of min_length to max_length bytes (cgiFieldText),
// read in place: the view must not outlive the request.
inline checked<std::string_view> text(const char *name, int min_length, int max_length)
{
    const char *t = "";
    int length = 0;
    const cgiFieldResultType r = cgiFieldText(name, min_length, max_length, &t, &length);
    return {std::string_view(t, static_cast<std::size_t>(length)), r};
}

// Whether the box was ticked (cgiFieldCheckbox; null `on`: "on").
inline checked<bool> checkbox(const char *name, const char *on = nullptr)
{
    int v = 0;
    const cgiFieldResultType r = cgiFieldCheckbox(name, on, &v);
    return {v != 0, r};
}

} // namespace strict

// A form checked against its declared fields in one go (cgiFormCheck):
//   static constexpr cgiFieldRule rule[] = {cgic::text_field("host", 1, 63), ...};
//   const auto form = cgic::check(rule);
//   if (!form.ok()) return cgic::reply::field_errors(400, "Bad Request", form.problems()), 1;
//   int interval = form["interval"].integer;
// It keeps a pointer to the table, which must outlive it (a table that
// is a temporary array does not compile); its texts are views into the
// request.
template <std::size_t N>
class form_check {
public:
    explicit form_check(const cgiFieldRule (&rules)[N])
        : rules_(rules), failed_(cgiFormCheck(rules, static_cast<int>(N), values_, problems_))
    {
    }

    bool ok() const { return failed_ == 0; }
    // The fields that failed, in table order, ready for field_errors.
    std::span<const cgiFieldProblem> problems() const
    {
        return {problems_, static_cast<std::size_t>(failed_)};
    }
    // The value of the field at `index` of the table.
    const cgiFieldValue &operator[](std::size_t index) const { return values_[index]; }
    // The value of the field named `name`; a name not in the table reads
    // as a field that is Missing, with every value zero.
    const cgiFieldValue &operator[](const char *name) const
    {
        for (std::size_t i = 0; i < N; i++)
            if (std::strcmp(rules_[i].name, name) == 0) return values_[i];
        static const cgiFieldValue unknown{cgiFieldMissing, 0, 0, 0.0, "", 0};
        return unknown;
    }
    // A text value as a view (the view must not outlive the request).
    std::string_view text(const char *name) const
    {
        const cgiFieldValue &v = (*this)[name];
        return {v.text, static_cast<std::size_t>(v.length)};
    }

private:
    const cgiFieldRule *rules_;
    cgiFieldValue values_[N] = {};
    cgiFieldProblem problems_[N] = {};
    int failed_;
};

// Only a named table (an lvalue array of cgiFieldRule): a braced list or
// other temporary array would be gone before the checked form is read,
// and does not compile.
template <typename Table>
requires(std::is_lvalue_reference_v<Table> &&std::rank_v<std::remove_reference_t<Table>> == 1 &&
         std::is_same_v<std::remove_cv_t<std::remove_extent_t<std::remove_reference_t<Table>>>,
                        cgiFieldRule>)
    form_check<std::extent_v<std::remove_reference_t<Table>>> check(Table &&rules)
{
    return form_check<std::extent_v<std::remove_reference_t<Table>>>(rules);
}

// The rows of a field table, every member set (C++ warns of members left
// out of a designated initializer):
//   static constexpr const char *zones[] = {"UTC", "CET", "EET"};
//   static constexpr cgiFieldRule rule[] = {
//       cgic::text_field("host", 1, 63),
//       cgic::integer_field("interval", 16, 86400, 64),
//       cgic::choice_field("zone", zones),
//       cgic::checkbox_field("sync")};
// A required field has no default; an optional one takes `fallback` when
// it is missing or empty.
constexpr cgiFieldRule integer_field(const char *name, int min, int max)
{
    return {name, cgiFieldKindInteger, 1, double(min), double(max), nullptr, 0, 0.0, nullptr};
}
constexpr cgiFieldRule integer_field(const char *name, int min, int max, int fallback)
{
    return {name, cgiFieldKindInteger, 0,      double(min), double(max), nullptr,
            0,    double(fallback),    nullptr};
}
constexpr cgiFieldRule number_field(const char *name, double min, double max)
{
    return {name, cgiFieldKindNumber, 1, min, max, nullptr, 0, 0.0, nullptr};
}
constexpr cgiFieldRule number_field(const char *name, double min, double max, double fallback)
{
    return {name, cgiFieldKindNumber, 0, min, max, nullptr, 0, fallback, nullptr};
}
template <std::size_t N>
constexpr cgiFieldRule choice_field(const char *name, const char *const (&choices)[N])
{
    return {name, cgiFieldKindChoice, 1, 0.0, 0.0, choices, int(N), 0.0, nullptr};
}
template <std::size_t N>
constexpr cgiFieldRule choice_field(const char *name, const char *const (&choices)[N], int fallback)
{
    return {name, cgiFieldKindChoice, 0, 0.0, 0.0, choices, int(N), double(fallback), nullptr};
}
constexpr cgiFieldRule text_field(const char *name, int min_length, int max_length)
{
    return {name, cgiFieldKindText, 1, double(min_length), double(max_length), nullptr, 0,
            0.0,  nullptr};
}
constexpr cgiFieldRule text_field(const char *name, int min_length, int max_length,
                                  const char *fallback)
{
    return {name, cgiFieldKindText, 0, double(min_length), double(max_length), nullptr, 0,
            0.0,  fallback};
}
// `on` points at the value that ticks the box (null: "on"); it must live
// as long as the table.
constexpr cgiFieldRule checkbox_field(const char *name, const char *const *on = nullptr)
{
    return {name, cgiFieldKindCheckbox, 0, 0.0, 0.0, on, on ? 1 : 0, 0.0, nullptr};
}

// ---- Saving an upload (cgiFormFileSave) -----------------------------------

// Saves the upload of field `name` as `path` with permissions `mode`,
// whole and in one step; at most `max_size` bytes (negative: no limit).
// cgiFormSuccess, or why not (NotFound, NotAFile, TooLarge, IO): nothing
// is then left.
inline cgiFormResultType save_upload(const char *name, const char *path, int max_size,
                                     unsigned int mode = 0644)
{
    return cgiFormFileSave(name, path, max_size, mode);
}

// ---- The reply, written to cgiOut: headers first, then the body -----------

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


// A header line that leaves the block open ("name: value"; CR and LF in
// the texts dropped).
inline void header(const char *name, const char *value)
{
    cgiHeaderLine(name, value);
}

// The reply's status line ("Status: 404 Not Found"), before the closing
// header.
inline void status(int code, const char *message)
{
    cgiHeaderStatusLine(code, message);
}

// The attributes of a cookie (cgiCookieAttributes), each with its
// default, for designated initializers:
//   cgic::reply::cookie("theme", "dark", {.max_age = 86400, .path = "/",
//                       .http_only = true, .same_site = cgiSameSiteLax});
struct cookie_options {
    // Seconds to live (0 or less: remove the cookie); none: a session
    // cookie.
    std::optional<int> max_age = std::nullopt;
    const char *path = nullptr;   // null or "": no Path
    const char *domain = nullptr; // null or "": no Domain
    bool secure = false;
    bool http_only = false;
    cgiSameSite same_site = cgiSameSiteUnset;
};

// A Set-Cookie line with attributes (cgiHeaderCookieSet). cgiFormSuccess;
// NotAllowed (nothing written) for a name, value, path or domain that a
// cookie does not allow, or SameSite=None without secure; IO.
inline cgiFormResultType cookie(const char *name, const char *value,
                                const cookie_options &options = {})
{
    const cgiCookieAttributes attributes{options.max_age.has_value() ? 1 : 0,
                                         options.max_age.value_or(0),
                                         options.path,
                                         options.domain,
                                         options.secure ? 1 : 0,
                                         options.http_only ? 1 : 0,
                                         options.same_site};
    return cgiHeaderCookieSet(name, value, &attributes);
}

// The JSON body of the reply (cgiJson*). Made with the content type
// (application/json, closing the header block) or onto a stream of one's
// own; members of an object are member(key, value), items of an array
// and the top value item(value). finish() closes what is still open and
// says whether the text came out whole; the destructor finishes too.
//   cgic::reply::json out;
//   out.object().member("ok", true).member("interval", 64).end();
//   return out.finish() ? 0 : 1;
class json {
public:
    json() { cgiJsonStart(&json_); }
    explicit json(std::FILE *stream) { cgiJsonInit(&json_, stream); }
    json(const json &) = delete;
    json &operator=(const json &) = delete;
    ~json()
    {
        if (!finished_) finish();
    }

    // Opens an object or an array at the top or in an array (no key), or
    // as the value of `key` in an object.
    json &object() { return open(nullptr, true); }
    json &object(const char *key) { return open(key, true); }
    json &array() { return open(nullptr, false); }
    json &array(const char *key) { return open(key, false); }
    // Closes the innermost object or array.
    json &end()
    {
        cgiJsonEnd(&json_);
        return *this;
    }

    template <typename T>
    json &member(const char *key, const T &value)
    {
        put(key, value);
        return *this;
    }
    template <typename T>
    json &item(const T &value)
    {
        put(nullptr, value);
        return *this;
    }

    // Closes what is open and flushes: true when the whole text was
    // written (cgiJsonFinish gave cgiJsonSuccess); why() says what else.
    bool finish()
    {
        finished_ = true;
        result_ = cgiJsonFinish(&json_);
        return result_ == cgiJsonSuccess;
    }
    cgiJsonResultType why() const { return result_; }

private:
    json &open(const char *key, bool object)
    {
        if (object)
            cgiJsonObject(&json_, key);
        else
            cgiJsonArray(&json_, key);
        return *this;
    }
    void put(const char *key, std::string_view v)
    {
        cgiJsonStringData(&json_, key, v.data(), static_cast<int>(v.size()));
    }
    void put(const char *key, const char *v) { cgiJsonString(&json_, key, v); }
    void put(const char *key, bool v) { cgiJsonBoolean(&json_, key, v ? 1 : 0); }
    void put(const char *key, std::nullptr_t) { cgiJsonNull(&json_, key); }
    // A char is neither a text nor a number here: say which.
    void put(const char *key, char) = delete;
    template <typename T>
    requires(std::is_integral_v<T> && !std::is_same_v<T, bool> &&
             !std::is_same_v<T, char>) void put(const char *key, T v)
    {
        static_assert(std::is_signed_v<T> || sizeof(T) < sizeof(long long),
                      "an unsigned long long may not fit the writer's long long");
        cgiJsonInteger(&json_, key, static_cast<long long>(v));
    }

    cgiJson json_;
    bool finished_ = false;
    cgiJsonResultType result_ = cgiJsonSuccess;
};

// The whole reply of a request that failed (cgiJsonErrorReply): the
// status, and {"success":false,"message":...,"errors":[{"field":...,
// "reason":...},...]}. True when it was written whole.
inline bool field_errors(int status, const char *message, std::span<const cgiFieldProblem> problems)
{
    return cgiJsonErrorReply(status, message, problems.data(), static_cast<int>(problems.size())) ==
           cgiJsonSuccess;
}

} // namespace reply

} // namespace cgic

#endif // CGIC_HPP
