// urlencoded.cpp - application/x-www-form-urlencoded forms: a POST body or
// a GET query string becomes name=value entries, percent- and
// plus-decoded.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "runtime.h"

namespace {

enum cgiEscapeState { cgiEscapeRest = 0, cgiEscapeFirst = 1, cgiEscapeSecond = 2 };

// Frees a malloc'd block when it goes out of scope unless released.
struct MallocGuard {
    void *p;
    ~MallocGuard() { std::free(p); }
    void *release()
    {
        void *q = p;
        p = nullptr;
        return q;
    }
};

} // namespace

cgiUnescapeResultType cgiUnescapeChars(char **sp, const char *cp, int len)
{
    auto *out = static_cast<char *>(std::malloc(static_cast<size_t>(len) + 1));
    if (!out) return cgiUnescapeMemory;
    cgiEscapeState state = cgiEscapeRest;
    int escaped = 0;
    char *o = out;
    for (int i = 0; i < len; i++) {
        const auto c = static_cast<unsigned char>(cp[i]);
        switch (state) {
        case cgiEscapeRest:
            if (c == '%')
                state = cgiEscapeFirst;
            else
                *o++ = (c == '+') ? ' ' : static_cast<char>(c);
            break;
        case cgiEscapeFirst:
            escaped = cgiHexValue[c] * 16;
            state = cgiEscapeSecond;
            break;
        case cgiEscapeSecond:
            *o++ = static_cast<char>(escaped + cgiHexValue[c]);
            state = cgiEscapeRest;
            break;
        }
    }
    *o = '\0';
    *sp = out;
    return cgiUnescapeSuccess;
}

cgiParseResultType cgiParseFormInput(const char *data, int length)
{
    std::string_view rest(data, length > 0 ? static_cast<size_t>(length) : 0);
    while (!rest.empty()) {
        const size_t eq = rest.find('=');
        if (eq == std::string_view::npos) return cgiParseSuccess;
        // Prefixes are taken without substr, whose range check would pull
        // libstdc++ into the programs.
        const std::string_view rawName(rest.data(), eq);
        rest.remove_prefix(eq + 1);
        const size_t amp = rest.find('&');
        const bool last = (amp == std::string_view::npos);
        const std::string_view rawValue = last ? rest : std::string_view(rest.data(), amp);
        rest.remove_prefix(last ? rest.size() : amp + 1);

        char *name = nullptr;
        if (cgiUnescapeChars(&name, rawName.data(), static_cast<int>(rawName.size())) !=
            cgiUnescapeSuccess)
            return cgiParseMemory;
        MallocGuard nameGuard{name};
        char *value = nullptr;
        if (cgiUnescapeChars(&value, rawValue.data(), static_cast<int>(rawValue.size())) !=
            cgiUnescapeSuccess)
            return cgiParseMemory;
        MallocGuard valueGuard{value};
        cgiFormEntry *e = cgiFormEntryCreate(name, value, static_cast<int>(std::strlen(value)));
        if (!e) return cgiParseMemory;
        nameGuard.release();
        valueGuard.release();
        cgiFormEntryAppend(e);
        if (last) return cgiParseSuccess;
    }
    return cgiParseSuccess;
}

cgiParseResultType cgiParsePostFormInput()
{
    if (cgiContentLength == 0) return cgiParseSuccess;
    if (cgiContentLength < 0) return cgiParseMemory;
    MallocGuard buffer{std::malloc(static_cast<size_t>(cgiContentLength))};
    if (!buffer.p) return cgiParseMemory;
    const size_t want = static_cast<size_t>(cgiContentLength);
    if (std::fread(buffer.p, 1, want, cgiIn) != want) return cgiParseIO;
    return cgiParseFormInput(static_cast<const char *>(buffer.p), cgiContentLength);
}

cgiParseResultType cgiParseGetFormInput()
{
    return cgiParseFormInput(cgiQueryString, cgiContentLength);
}
