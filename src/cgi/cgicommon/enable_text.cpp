// enable_text.cpp - a flag as the words that settings pages show for it.
#include "../cgidef.h"

const char *int2enable(int enabled)
{
    static constexpr const char *enable_strs[2] = {"disable", "enable"};
    return enable_strs[enabled != 0];
}
