// multipart_reference.h - the multipart parser as a plain byte-at-a-time
// scanner with a put-back ring: the model the block parser of the runtime
// must agree with on every body.
#pragma once

#include <string>
#include <vector>

#include "cgic.h"

namespace reference {

struct Entry {
    std::string attr;
    std::string value; // a plain field's body, or an upload's file contents
    std::string fileName;
    std::string contentType;
    bool upload = false;
};

struct Result {
    cgiParseResultType code = cgiParseSuccess;
    std::vector<Entry> entries;
};

// What the request entry takes from a CONTENT_TYPE value: the media type
// (up to the first ';') and the boundary parameter, unquoted.
struct ContentType {
    std::string mediaType;
    std::string boundary;
};
ContentType contentType(const std::string &value);

// Parses `input` as standard input holding a body of declared length
// `contentLength`, split at `boundary`. An input shorter than the declared
// length fails with cgiParseIO.
Result parse(const std::string &input, int contentLength, const std::string &boundary);

} // namespace reference
