// request.h - the request cgic-run sends, as its command line describes
// it (flags as curl takes them), and the page command it runs.
#pragma once

#include <string>
#include <vector>

namespace cgic_run {

// One part of a multipart/form-data body (-F).
struct FormPart {
    std::string name;
    std::string value;    // the text of a plain field
    std::string file;     // the path of a file to send (-F name=@file), else empty
    std::string fileName; // the file name the part declares
    std::string type;     // the part's content type ("" for none)
};

// One request header (-H 'Name: value'); an empty value with no blank
// before it ("Name:") removes the header.
struct Header {
    std::string name;
    std::string value;
    bool remove = false;
};

struct Request {
    std::string method;               // -X; empty: GET, or POST with a body
    std::string query;                // --query
    std::vector<std::string> data;    // -d, joined with '&'
    std::vector<FormPart> parts;      // -F
    std::vector<Header> headers;      // -H, in order
    std::vector<std::string> cookies; // -b, joined with "; "
    std::vector<std::string> command; // the page, after any emulator words
    bool help = false;
};

// Reads the command line into `request`. False, with `error` set, when it
// is not a valid one.
bool parseArguments(int argc, char **argv, Request &request, std::string &error);

// The usage text.
extern const char usage[];

} // namespace cgic_run
