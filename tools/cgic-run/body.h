// body.h - the request body cgic-run feeds the page: the -d data
// URL-encoded, or the -F parts as multipart/form-data.
#pragma once

#include <string>

#include "request.h"

namespace cgic_run {

struct Body {
    bool present = false;    // a body is sent (-d or -F given)
    std::string contentType; // with the boundary parameter for multipart
    std::string bytes;
};

// Builds the body of `request`, reading the files it uploads. False, with
// `error` set, when a file cannot be read or no boundary can be drawn.
bool buildBody(const Request &request, Body &body, std::string &error);

} // namespace cgic_run
