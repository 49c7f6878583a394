// main.cpp - the process entry of every page built on the runtime. Kept
// apart so that the runtime can be linked into programs with a main of
// their own (the tests).
#include "runtime.h"

int main()
{
    return cgic::detail::cgiRequestMain();
}
