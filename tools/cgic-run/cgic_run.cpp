// cgic-run - runs a CGI page once with a request described by curl's
// flags, without a web server: sets the CGI/1.1 variables, feeds the
// body, prints the page's raw reply and exits with its exit status.
// A cross-built page runs through its emulator, given before it.
#include <cstdio>
#include <string>
#include <unistd.h>

#include "body.h"
#include "environment.h"
#include "launch.h"
#include "request.h"

int main(int argc, char **argv)
{
    cgic_run::Request request;
    std::string error;
    if (!cgic_run::parseArguments(argc, argv, request, error)) {
        std::fprintf(stderr, "cgic-run: %s\n%s", error.c_str(), cgic_run::usage);
        return 125;
    }
    if (request.help) {
        std::fputs(cgic_run::usage, stdout);
        return 0;
    }
    cgic_run::Body body;
    if (!cgic_run::buildBody(request, body, error)) {
        std::fprintf(stderr, "cgic-run: %s\n", error.c_str());
        return 125;
    }
    return cgic_run::runPage(request.command, cgic_run::buildEnvironment(environ, request, body),
                             body.bytes);
}
