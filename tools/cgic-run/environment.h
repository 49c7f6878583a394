// environment.h - the CGI/1.1 variables a web server would set for the
// request, on top of the caller's environment.
#pragma once

#include <string>
#include <vector>

#include "body.h"
#include "request.h"

namespace cgic_run {

// The page's environment ("NAME=value" strings): the caller's `inherited`
// one without the variables that describe a request (HTTP_*,
// CONTENT_TYPE, CONTENT_LENGTH, REQUEST_METHOD, QUERY_STRING,
// REQUEST_URI), which come from `request` and `body` alone; the server's
// variables (GATEWAY_INTERFACE, SERVER_*, SCRIPT_NAME, REMOTE_ADDR) are
// set unless the caller's environment has them.
std::vector<std::string> buildEnvironment(char **inherited, const Request &request,
                                          const Body &body);

} // namespace cgic_run
