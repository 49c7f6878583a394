// cgidef.hpp - the device helpers seen from C++ (over cgidef.h): the JSON
// status reply that answers with a bool or a helper's result, and with
// nothing that would turn into one by accident. Header-only; link
// cgic::cgicommon.
#ifndef CGIDEF_HPP
#define CGIDEF_HPP

#include "cgidef.h"

namespace cgicommon {

// The whole JSON status reply (cgi_response_print): the text/plain header,
// then {"success":"true"} when `ok`, else {"success":"false"}, with "msg"
// when msg is not null. The only output of the request.
inline void json_status(bool ok, const char *msg = nullptr)
{
    cgi_response_print(ok ? CGI_SUCCESS : CGI_FAILED, msg);
}

// As above, success being CGI_SUCCESS (a result of the cgi_* helpers).
inline void json_status(cgi_result_t result, const char *msg = nullptr)
{
    cgi_response_print(result, msg);
}

// Anything else is refused at compile time: an int would otherwise become
// a bool, and the 0 that cgi_write_file returns for a stored record would
// answer "false". Pass a bool, or a cgi_result_t
// (static_cast<cgi_result_t>(cgi_write_file(...))).
template <typename Other>
void json_status(Other, const char *msg = nullptr) = delete;

} // namespace cgicommon

#endif // CGIDEF_HPP
