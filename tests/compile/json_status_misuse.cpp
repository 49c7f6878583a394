// json_status_misuse.cpp - compiled, not run: the JSON status reply of
// cgidef.hpp takes a bool or a cgi_result_t, and nothing that would turn
// into one of them by accident. Built as it is, it must compile; built
// with -DCGIC_MISUSE=<n>, each misuse must be refused.
#include "cgidef.hpp"

void answer(int stored, long count, bool ok)
{
    cgicommon::json_status(ok);
    cgicommon::json_status(CGI_SUCCESS, "stored");
    cgicommon::json_status(static_cast<cgi_result_t>(stored));
#if CGIC_MISUSE == 1
    cgicommon::json_status(stored); // the 0 of a stored record would answer "false"
#elif CGIC_MISUSE == 2
    cgicommon::json_status(cgi_write_file("/x", "", 0));
#elif CGIC_MISUSE == 3
    cgicommon::json_status(count, "items");
#elif CGIC_MISUSE == 4
    cgicommon::json_status("ok");
#endif
    (void)count;
}
