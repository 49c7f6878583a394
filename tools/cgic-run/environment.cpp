// environment.cpp - the page's environment.
#include "environment.h"

#include <string_view>

namespace cgic_run {

namespace {

// NAME=value strings, each name once.
class Variables {
public:
    // A linear scan; the '=' check right after the name keeps PATH from matching PATHS=x and skips
    // entries lacking '='. The pointer stays valid only until entries_ next grows or shrinks.
    std::string *find(std::string_view name)
    {
        for (std::string &entry : entries_)
            if (entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 &&
                entry[name.size()] == '=')
                return &entry;
        return nullptr;
    }
    void set(std::string_view name, std::string_view value)
    {
        std::string entry = std::string(name) + '=' + std::string(value);
        // An existing variable is overwritten in place, so it keeps its first position in the
        // environment.
        if (std::string *old = find(name))
            *old = std::move(entry);
        else
            entries_.push_back(std::move(entry));
    }
    void setDefault(std::string_view name, std::string_view value)
    {
        // Keeps any value the caller's environment already gave.
        if (!find(name)) set(name, value);
    }
    // Adds `value` after `separator` to the variable, or sets it.
    void append(std::string_view name, std::string_view separator, std::string_view value)
    {
        // Example: HTTP_COOKIE=a=1 appended with "; " and b=2 becomes HTTP_COOKIE=a=1; b=2.
        if (std::string *old = find(name))
            *old += std::string(separator) + std::string(value);
        else
            set(name, value);
    }
    void remove(std::string_view name)
    {
        // The entry's offset from data() gives its index for erase.
        if (std::string *old = find(name))
            entries_.erase(entries_.begin() + (old - entries_.data()));
    }
    std::string_view value(std::string_view name)
    {
        const std::string *entry = find(name);
        // An absent variable yields an empty view, so a missing PATH_INFO adds nothing to
        // REQUEST_URI; the view points into the stored entry.
        return entry ? std::string_view(*entry).substr(name.size() + 1) : std::string_view();
    }
    // Moves the entries out, so it is the last call made on the object.
    std::vector<std::string> take() { return std::move(entries_); }

private:
    std::vector<std::string> entries_;
};

bool describesRequest(std::string_view name)
{
    // substr clamps, so names shorter than five characters compare without overrunning.
    return name.substr(0, 5) == "HTTP_" || name == "CONTENT_TYPE" || name == "CONTENT_LENGTH" ||
           name == "REQUEST_METHOD" || name == "QUERY_STRING" || name == "REQUEST_URI";
}

// The variable of a header: Content-Type and Content-Length as the body's,
// any other as HTTP_ and the name in capitals with '_' for '-'.
std::string headerVariable(std::string_view header)
{
    std::string name;
    for (const char c : header)
        name += c == '-' ? '_' : (c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c);
    if (name == "CONTENT_TYPE" || name == "CONTENT_LENGTH") return name;
    return "HTTP_" + name;
}

std::string_view baseName(std::string_view path)
{
    const size_t slash = path.rfind('/');
    // Example: /srv/cgi/page.cgi gives page.cgi.
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

} // namespace

std::vector<std::string> buildEnvironment(char **inherited, const Request &request,
                                          const Body &body)
{
    Variables vars;
    // A null inherited array yields nothing; entries without '=' and those describing a request
    // are dropped, and a later duplicate overwrites an earlier one.
    for (char **entry = inherited; entry && *entry; entry++) {
        const std::string_view text = *entry;
        const size_t eq = text.find('=');
        if (eq != std::string_view::npos && !describesRequest(text.substr(0, eq)))
            vars.set(text.substr(0, eq), text.substr(eq + 1));
    }
    vars.setDefault("GATEWAY_INTERFACE", "CGI/1.1");
    vars.setDefault("SERVER_SOFTWARE", "cgic-run");
    vars.setDefault("SERVER_NAME", "localhost");
    vars.setDefault("SERVER_PORT", "80");
    vars.setDefault("SERVER_PROTOCOL", "HTTP/1.1");
    vars.setDefault("REMOTE_ADDR", "127.0.0.1");
    // The page is the last command word, after any emulator words; parseArguments guarantees the
    // command is not empty.
    vars.setDefault("SCRIPT_NAME", "/cgi-bin/" + std::string(baseName(request.command.back())));

    std::string method = request.method;
    if (method.empty()) method = body.present ? "POST" : "GET";
    vars.set("REQUEST_METHOD", method);
    vars.set("QUERY_STRING", request.query);
    // Example: SCRIPT_NAME /cgi-bin/page, PATH_INFO /x and query a=1 give /cgi-bin/page/x?a=1.
    std::string uri = std::string(vars.value("SCRIPT_NAME")) + std::string(vars.value("PATH_INFO"));
    if (!request.query.empty()) uri += '?' + request.query;
    vars.set("REQUEST_URI", uri);
    // Without a body the two variables stay unset, since the inherited ones were dropped.
    if (body.present) {
        vars.set("CONTENT_TYPE", body.contentType);
        vars.set("CONTENT_LENGTH", std::to_string(body.bytes.size()));
    }
    // curl's own headers, each replaced by a header of the same name.
    vars.set("HTTP_HOST", vars.value("SERVER_NAME"));
    vars.set("HTTP_USER_AGENT", "cgic-run");
    vars.set("HTTP_ACCEPT", "*/*");
    for (const std::string &cookie : request.cookies) vars.append("HTTP_COOKIE", "; ", cookie);

    std::vector<std::string> given; // the variables of the -H headers so far
    for (const Header &header : request.headers) {
        const std::string name = headerVariable(header.name);
        // Removal can drop any variable set so far, including the defaults and curl's headers; it
        // is not recorded in given.
        if (header.remove) {
            vars.remove(name);
            continue;
        }
        // A first Cookie header is appended to the -b cookies instead of replacing them; any other
        // first header replaces the value set above, and a repeat of an earlier -H is joined with
        // ", ", so -H 'Accept: a' -H 'Accept: b' gives HTTP_ACCEPT=a, b.
        bool repeated = name == "HTTP_COOKIE" && !request.cookies.empty();
        for (const std::string &earlier : given) repeated = repeated || earlier == name;
        if (repeated)
            vars.append(name, name == "HTTP_COOKIE" ? "; " : ", ", header.value);
        else
            vars.set(name, header.value);
        given.push_back(name);
    }
    return vars.take();
}

} // namespace cgic_run
