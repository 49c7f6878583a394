// The same kind of page in C++, through cgic.hpp alone: answers with the
// JSON status reply, carrying the submitted text, how many tags were
// given, the limit (0 to 10) and what was uploaded.
#include <cgic.hpp>
#include <cgidef.hpp>

// Names the runtime uses for its own parts are a page's to take: these
// two link beside the runtime's multipart parser and upload files.
class MultipartStream {
public:
    explicit MultipartStream(int tags);
    ~MultipartStream();
    int tags() const { return tags_; }

private:
    int tags_;
};
MultipartStream::MultipartStream(int tags) : tags_(tags) {}
MultipartStream::~MultipartStream()
{
    tags_ = 0;
}

int createTempFile(const char *tmpl, char *path, std::size_t pathSize)
{
    return std::snprintf(path, pathSize, "%s", tmpl);
}

int cgiMain()
{
    const std::string_view msg = cgic::field("msg").value_or("");
    int tags = 0;
    for (std::string_view tag : cgic::values("tag")) tags += !tag.empty();
    const MultipartStream counted(tags);
    char unused[4];
    if (counted.tags() != tags || createTempFile("", unused, sizeof unused) != 0) return 1;
    const int limit = cgic::integer("limit", 0, 10).value_or(-1);

    char text[200];
    const int used = std::snprintf(text, sizeof text, "%.*s; %d tags; limit %d",
                                   static_cast<int>(msg.size()), msg.data(), tags, limit);
    std::optional<cgic::upload> file = cgic::upload::open("file");
    if (file && used > 0 && static_cast<std::size_t>(used) < sizeof text) {
        char chunk[16];
        std::size_t bytes = 0;
        for (std::size_t got; (got = file->read(chunk)) > 0;) bytes += got;
        const std::string_view name = file->file_name();
        std::snprintf(text + used, sizeof text - static_cast<std::size_t>(used),
                      "; %.*s: %zu bytes", static_cast<int>(name.size()), name.data(), bytes);
    }
    cgicommon::json_status(true, text);
    return 0;
}
