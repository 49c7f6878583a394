// cookie_attributes.h - the Set-Cookie line with attributes at a given
// time, for the tests. Private to the runtime.
#pragma once

#include "../cgic.h"

namespace cgic::detail {

// cgiHeaderCookieSet with the clock at `now` seconds since the epoch.
cgiFormResultType cookieLineWithAttributesAt(const char *name, const char *value,
                                       const cgiCookieAttributes *attributes, long long now);

} // namespace cgic::detail
