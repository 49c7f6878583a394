// test_main_hook.cpp - the one cgiMain of the unit test program; it counts
// its calls and hands over to the handler a test installed.
#include "cgic.h"
#include "test_main_hook.h"

namespace test_hook {

int (*onCgiMain)() = nullptr;
int cgiMainCalls = 0;

void reset()
{
    onCgiMain = nullptr;
    cgiMainCalls = 0;
}

} // namespace test_hook

int cgiMain(void)
{
    test_hook::cgiMainCalls++;
    return test_hook::onCgiMain ? test_hook::onCgiMain() : 0;
}
