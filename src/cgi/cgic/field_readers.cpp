// field_readers.cpp - the strict readers: a field's first value is taken
// only when the whole text is a value of its kind, and a failure says why.
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "runtime.h"
#include "utf8.h"

using namespace cgic::detail;

namespace {

struct Value {
    const char *text;
    size_t length;
};

// The first value of `name`, every byte the runtime holds of it; false
// when there is no such field. An upload's value is "".
bool firstValue(const char *name, Value *v)
{
    const cgiFormEntry *e = cgiFormEntryFindFirst(name);
    if (!e) return false;
    // An upload's value is "" (a replayed capture may claim otherwise).
    v->text = isUpload(e) ? "" : e->value;
    v->length = static_cast<size_t>(heldLength(e));
    return true;
}

constexpr bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Digits from s[i]; returns the index after them.
size_t skipDigits(const Value &v, size_t i)
{
    while (i < v.length && isDigit(v.text[i])) i++;
    return i;
}

// An optional sign, then the digits (at least one) up to the end.
bool isWholeInteger(const Value &v)
{
    size_t i = (v.text[0] == '-' || v.text[0] == '+') ? 1 : 0;
    const size_t digits = skipDigits(v, i);
    return digits > i && digits == v.length;
}

// An optional sign, digits with an optional '.' and fraction (one digit
// at least), an optional exponent, up to the end.
bool isWholeNumber(const Value &v)
{
    size_t i = (v.text[0] == '-' || v.text[0] == '+') ? 1 : 0;
    const size_t whole = skipDigits(v, i);
    size_t mantissaDigits = whole - i;
    i = whole;
    if (i < v.length && v.text[i] == '.') {
        const size_t fraction = skipDigits(v, i + 1);
        mantissaDigits += fraction - (i + 1);
        i = fraction;
    }
    if (mantissaDigits == 0) return false;
    if (i < v.length && (v.text[i] == 'e' || v.text[i] == 'E')) {
        i++;
        if (i < v.length && (v.text[i] == '-' || v.text[i] == '+')) i++;
        const size_t exponent = skipDigits(v, i);
        if (exponent == i) return false;
        i = exponent;
    }
    return i == v.length;
}

// A control character of C0, DEL, or (as UTF-8) of C1.
bool isControl(const unsigned char *s, size_t length)
{
    if (s[0] < 0x20 || s[0] == 0x7F) return true;
    return length == 2 && s[0] == 0xC2 && s[1] < 0xA0;
}

// Valid UTF-8 without a control character.
bool isCleanText(const Value &v)
{
    const auto *s = reinterpret_cast<const unsigned char *>(v.text);
    for (size_t i = 0; i < v.length;) {
        size_t skip = 0;
        const size_t n = utf8Sequence(s + i, v.length - i, &skip);
        if (n == 0 || isControl(s + i, n)) return false;
        i += n;
    }
    return true;
}

template <typename T>
cgiFieldResultType inBounds(T value, T min, T max)
{
    if (value < min) return cgiFieldTooSmall;
    if (value > max) return cgiFieldTooLarge;
    return cgiFieldValid;
}

} // namespace

cgiFieldResultType cgiFieldInteger(const char *name, int min, int max, int *result)
{
    *result = 0;
    Value v;
    if (!firstValue(name, &v)) return cgiFieldMissing;
    if (v.length == 0) return cgiFieldEmpty;
    if (!isWholeInteger(v)) return cgiFieldMalformed;
    // Whole digits, ended by the value's terminator: strtol reads exactly
    // them, and saturates beyond its range.
    errno = 0;
    const long long n = std::strtoll(v.text, nullptr, 10);
    if (errno == ERANGE || n < INT_MIN || n > INT_MAX)
        return (v.text[0] == '-') ? cgiFieldTooSmall : cgiFieldTooLarge;
    const cgiFieldResultType r = inBounds<long long>(n, min, max);
    if (r == cgiFieldValid) *result = static_cast<int>(n);
    return r;
}

cgiFieldResultType cgiFieldNumber(const char *name, double min, double max, double *result)
{
    *result = 0;
    Value v;
    if (!firstValue(name, &v)) return cgiFieldMissing;
    if (v.length == 0) return cgiFieldEmpty;
    if (!isWholeNumber(v)) return cgiFieldMalformed;
    // strtod gives +-HUGE_VAL beyond the range of double, which the bounds
    // then refuse (unless a bound is infinite).
    const double d = std::strtod(v.text, nullptr);
    const cgiFieldResultType r = inBounds(d, min, max);
    if (r == cgiFieldValid) *result = d;
    return r;
}

cgiFieldResultType cgiFieldChoice(const char *name, const char *const *choices, int choicesTotal,
                                  int *result)
{
    *result = 0;
    Value v;
    if (!firstValue(name, &v)) return cgiFieldMissing;
    for (int i = 0; i < choicesTotal; i++) {
        if (std::strlen(choices[i]) == v.length && std::memcmp(choices[i], v.text, v.length) == 0) {
            *result = i;
            return cgiFieldValid;
        }
    }
    return v.length == 0 ? cgiFieldEmpty : cgiFieldNoSuchChoice;
}

cgiFieldResultType cgiFieldText(const char *name, int minLength, int maxLength, const char **text,
                                int *length)
{
    *text = "";
    *length = 0;
    Value v;
    if (!firstValue(name, &v)) return cgiFieldMissing;
    if (minLength > 0 && v.length < static_cast<size_t>(minLength)) return cgiFieldTooShort;
    if (maxLength < 0 || v.length > static_cast<size_t>(maxLength)) return cgiFieldTooLong;
    if (!isCleanText(v)) return cgiFieldBadCharacters;
    *text = v.text;
    *length = static_cast<int>(v.length);
    return cgiFieldValid;
}

cgiFieldResultType cgiFieldCheckbox(const char *name, const char *onValue, int *checked)
{
    *checked = 0;
    Value v;
    if (!firstValue(name, &v)) return cgiFieldValid;
    const char *on = onValue ? onValue : "on";
    if (std::strlen(on) != v.length || std::memcmp(on, v.text, v.length) != 0)
        return cgiFieldNoSuchChoice;
    *checked = 1;
    return cgiFieldValid;
}
