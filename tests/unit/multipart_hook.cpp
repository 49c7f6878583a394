// multipart_hook.cpp - the page of the multipart test program: runs
// whatever handler a test installs, so that a test can see the form the
// way a page sees it, inside the request.
#include "multipart_hook.h"

#include "cgic.h"

namespace hook {

int (*handler)() = nullptr;

} // namespace hook

int cgiMain(void)
{
    return hook::handler ? hook::handler() : 0;
}
