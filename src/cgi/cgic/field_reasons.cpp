// field_reasons.cpp - the word that names why a field failed, as error
// replies list it.
#include "../cgic.h"

const char *cgiFieldReason(cgiFieldResultType result)
{
    static constexpr const char *words[] = {
        "valid",     "missing",   "empty",    "malformed",      "too-small",
        "too-large", "too-short", "too-long", "no-such-choice", "bad-characters",
    };
    const auto i = static_cast<unsigned>(result);
    return i < sizeof words / sizeof words[0] ? words[i] : "unknown";
}
