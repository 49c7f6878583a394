// request.cpp - the command line of cgic-run.
#include "request.h"

#include <cstring>
#include <string_view>

namespace cgic_run {

const char usage[] =
    "usage: cgic-run [flags] [--] [EMULATOR...] PAGE\n"
    "Runs the CGI program PAGE once with the request the flags describe, as a\n"
    "web server would, prints its raw reply and exits with its exit status.\n"
    "  -X, --request METHOD    request method (default GET, or POST with -d or -F)\n"
    "  -d, --data DATA         URL-encoded body; several are joined with '&'\n"
    "  -F, --form NAME=VALUE   multipart/form-data field\n"
    "  -F, --form NAME=@FILE[;type=TYPE][;filename=NAME]\n"
    "                          multipart/form-data upload of FILE\n"
    "  -H, --header 'NAME: VALUE'\n"
    "                          request header, as HTTP_NAME ('NAME:' removes it;\n"
    "                          Content-Type and Content-Length replace the body's)\n"
    "      --query QS          query string\n"
    "  -b, --cookie NAME=VALUE cookie; several are joined with '; '\n"
    "Words before PAGE run it (an emulator: qemu-mipsel -L /usr/mipsel-linux-gnu).\n"
    "The caller's environment is passed on, without HTTP_*, CONTENT_TYPE and\n"
    "CONTENT_LENGTH; SERVER_*, SCRIPT_NAME and REMOTE_ADDR are set unless given.\n"
    "Exit status: the page's; 128+N when signal N ended it; 125 when cgic-run\n"
    "fails, 126 when PAGE cannot be run, 127 when it is not found.\n";

namespace {

// A character of an HTTP token (a header name).
bool isTokenChar(char c)
{
    // Letters, digits and the listed punctuation are allowed; a space or '@' makes parseHeader
    // reject the name.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

// Only spaces and tabs are trimmed, from both ends.
std::string_view trimBlanks(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

bool parseHeader(std::string_view text, Header &header, std::string &error)
{
    // Whichever of ':' or ';' comes first ends the name; a missing separator or an empty name is
    // rejected.
    const size_t end = text.find_first_of(":;");
    if (end == std::string_view::npos || end == 0) {
        error = "a header is 'Name: value': " + std::string(text);
        return false;
    }
    const std::string_view name = text.substr(0, end);
    for (const char c : name)
        if (!isTokenChar(c)) {
            error = "not a header name: " + std::string(name);
            return false;
        }
    const std::string_view rest = text.substr(end + 1);
    header.name = std::string(name);
    header.value = std::string(trimBlanks(rest));
    // curl's forms: "Name:" removes the header, "Name;" sends it empty.
    header.remove = text[end] == ':' && trimBlanks(rest).empty();
    // Example: "X-A: 1" sets X-A to 1, "X-A:" or "X-A:  " removes it, "X-A;" sends it empty, and
    // "X-A; 1" is an error.
    if (text[end] == ';' && !trimBlanks(rest).empty()) {
        error = "a header is 'Name: value': " + std::string(text);
        return false;
    }
    return true;
}

// "name=value" or "name=@file[;type=...][;filename=...]".
bool parseFormPart(std::string_view text, FormPart &part, std::string &error)
{
    // The first '=' splits, so the value may hold more: n=a=b gives name n and value a=b. An empty
    // name is accepted.
    const size_t eq = text.find('=');
    if (eq == std::string_view::npos) {
        error = "a form field is NAME=VALUE or NAME=@FILE: " + std::string(text);
        return false;
    }
    part.name = std::string(text.substr(0, eq));
    std::string_view value = text.substr(eq + 1);
    // An empty value, or one not starting with '@', is plain text.
    if (value.empty() || value.front() != '@') {
        part.value = std::string(value);
        return true;
    }
    value.remove_prefix(1);
    size_t semicolon = value.find(';');
    // The path runs to the first ';', so a path containing ';' cannot be given.
    part.file = std::string(value.substr(0, semicolon));
    if (part.file.empty()) {
        error = "no file after '@': " + std::string(text);
        return false;
    }
    const size_t slash = part.file.rfind('/');
    // The defaults are the path's last component as the declared name and application/octet-stream
    // as the type.
    part.fileName = slash == std::string::npos ? part.file : part.file.substr(slash + 1);
    part.type = "application/octet-stream";
    // Each ';' starts one attribute. Example: f=@/tmp/x.png;type=image/png;filename=y.png gives
    // type image/png and name y.png. An empty type= falls through to the error, while an empty
    // filename= is accepted, and later attributes override earlier ones.
    while (semicolon != std::string_view::npos) {
        value.remove_prefix(semicolon + 1);
        semicolon = value.find(';');
        const std::string_view attribute = value.substr(0, semicolon);
        if (attribute.substr(0, 5) == "type=" && attribute.size() > 5) {
            part.type = std::string(attribute.substr(5));
        } else if (attribute.substr(0, 9) == "filename=") {
            part.fileName = std::string(attribute.substr(9));
        } else {
            error = "unknown form attribute (type= or filename=): " + std::string(attribute);
            return false;
        }
    }
    return true;
}

// The value of an option: the rest of a short one ("-XPOST"), else the
// next word.
bool optionValue(int argc, char **argv, int &i, size_t attached, const char **value)
{
    // attached is nonzero only for short options, so -XPOST gives POST, while -X alone, like any
    // long option, takes the next word.
    if (attached > 0 && argv[i][attached] != '\0') {
        *value = argv[i] + attached;
        return true;
    }
    // A missing next word fails; otherwise i is advanced past it so the main loop skips the value.
    if (i + 1 >= argc) return false;
    *value = argv[++i];
    return true;
}

} // namespace

bool parseArguments(int argc, char **argv, Request &request, std::string &error)
{
    // i outlives the loop: where the options stop, the command begins.
    int i = 1;
    for (; i < argc; i++) {
        const std::string_view arg = argv[i];
        // -- ends the options, and the next word starts the command.
        if (arg == "--") {
            i++;
            break;
        }
        // The first word not starting with '-', or an empty one, starts the command, so an
        // emulator's own flags after its name stay with it.
        if (arg.empty() || arg.front() != '-') break;
        // Help returns at once, ignoring later words and not requiring a page.
        if (arg == "-h" || arg == "--help") {
            request.help = true;
            return true;
        }
        // The option's letter (long options map to it) and where an
        // attached value starts.
        char option = 0;
        size_t attached = 0;
        // Long options match whole words only, so --data=x is reported as unknown.
        if (arg == "--request")
            option = 'X';
        else if (arg == "--data")
            option = 'd';
        else if (arg == "--form")
            option = 'F';
        else if (arg == "--header")
            option = 'H';
        else if (arg == "--cookie")
            option = 'b';
        else if (arg == "--query")
            option = 'q';
        else if (arg.size() >= 2 && arg[1] != '-' && std::strchr("XdFHb", arg[1]) != nullptr) {
            // A short option is '-' followed by one of XdFHb; --query has no short form, and a
            // lone '-' or an unknown letter is rejected.
            option = arg[1];
            attached = 2;
        }
        if (option == 0) {
            error = "unknown option " + std::string(arg);
            return false;
        }
        const char *value = nullptr;
        if (!optionValue(argc, argv, i, attached, &value)) {
            error = "option " + std::string(arg) + " needs a value";
            return false;
        }
        switch (option) {
        case 'X':
            // An empty -X is refused instead of falling back to the default method.
            if (*value == '\0') {
                error = "empty request method";
                return false;
            }
            request.method = value;
            break;
        // Each -d is kept as given, without encoding.
        case 'd': request.data.emplace_back(value); break;
        case 'q': request.query = value; break;
        case 'b':
            // Only literal NAME=VALUE cookies are taken; a word without '=' is refused.
            if (std::strchr(value, '=') == nullptr) {
                error = "a cookie is NAME=VALUE (no cookie files): " + std::string(value);
                return false;
            }
            request.cookies.emplace_back(value);
            break;
        case 'H': {
            Header header;
            if (!parseHeader(value, header, error)) return false;
            request.headers.push_back(header);
            break;
        }
        case 'F': {
            FormPart part;
            if (!parseFormPart(value, part, error)) return false;
            request.parts.push_back(part);
            break;
        }
        }
    }
    // All remaining words form the command: any emulator words, then the page last.
    for (; i < argc; i++) request.command.emplace_back(argv[i]);
    if (request.command.empty()) {
        error = "no page to run";
        return false;
    }
    // This is checked after the loop, so the order of -d and -F does not matter.
    if (!request.data.empty() && !request.parts.empty()) {
        error = "-d and -F cannot be mixed: a body is URL-encoded or multipart";
        return false;
    }
    return true;
}

} // namespace cgic_run
