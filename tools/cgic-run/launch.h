// launch.h - the page run as a web server runs a CGI program.
#pragma once

#include <string>
#include <vector>

namespace cgic_run {

// Runs `command` (its first word looked up in PATH) with exactly `env`,
// `body` on standard input through a pipe, and standard output and error
// shared with cgic-run. Returns what cgic-run exits with: the page's exit
// status, 128 + N when signal N ended it, 126 when it cannot be started,
// 127 when it is not found, 125 when cgic-run itself fails (each with a
// message on standard error).
int runPage(const std::vector<std::string> &command, const std::vector<std::string> &env,
            const std::string &body);

} // namespace cgic_run
