// multipart_hook.h - the handler that the test program's cgiMain runs.
#pragma once

namespace hook {

// Called by cgiMain when set; its result is cgiMain's.
extern int (*handler)();

} // namespace hook
