// test_main_hook.h - the page handler of the unit test program. The
// runtime calls cgiMain once per request; the request-entry tests steer
// what it does and see whether it ran.
#pragma once

namespace test_hook {

// Called by cgiMain when set; cgiMain returns its result (0 when unset).
extern int (*onCgiMain)();
// Number of cgiMain calls since the last reset().
extern int cgiMainCalls;

// No handler action and a call count of 0.
void reset();

} // namespace test_hook
