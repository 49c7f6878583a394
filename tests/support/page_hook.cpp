// page_hook.cpp - the one cgiMain of the test programs and fuzz targets:
// it counts its calls and hands over to the handler a test installed.
#include "page_hook.h"

#include "cgic.h"

namespace test_support {

int (*pageHandler)() = nullptr;
int pageCalls = 0;

void resetPage()
{
    pageHandler = nullptr;
    pageCalls = 0;
}

} // namespace test_support

int cgiMain(void)
{
    test_support::pageCalls++;
    return test_support::pageHandler ? test_support::pageHandler() : 0;
}
