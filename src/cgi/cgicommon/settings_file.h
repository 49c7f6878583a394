// settings_file.h - the save behind cgi_write_file with its route chosen
// by the caller, so that both routes can be run on any filesystem.
#pragma once

#include <stddef.h>

namespace cgic::detail::settings {

enum class SaveRoute {
    unnamedFirst, // a file with no name until it is complete, where the filesystem has them
    namedOnly,    // a file created under its sibling name from the start
};

// cgi_write_file with the given route; same results.
int saveRecord(const char *file_name, const void *buf, size_t length, SaveRoute route);

} // namespace cgic::detail::settings
