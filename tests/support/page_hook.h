// page_hook.h - the page of the test programs. The runtime calls cgiMain
// once per request; a test steers what it does and sees whether it ran.
// (No GoogleTest here: the fuzz targets share it.)
#pragma once

namespace test_support {

// Run by cgiMain when set; cgiMain returns its result (0 when unset).
extern int (*pageHandler)();
// Number of cgiMain calls since the last resetPage().
extern int pageCalls;

// No handler and a call count of 0.
void resetPage();

} // namespace test_support
