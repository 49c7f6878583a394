#include "runtime_state.h"

#include <cstdlib>
#include <cstring>

#include "cgic.h"
#include "cgic/runtime.h"

using namespace cgic::detail;

namespace test_support {

CapturedOutput::CapturedOutput() : saved_(cgiOut), file_(std::tmpfile())
{
    cgiOut = file_;
}

CapturedOutput::~CapturedOutput()
{
    cgiOut = saved_;
    if (file_) std::fclose(file_);
}

std::string CapturedOutput::text()
{
    std::string out;
    if (!file_) return out;
    std::fflush(file_);
    std::fseek(file_, 0, SEEK_SET);
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, file_)) > 0) out.append(chunk, n);
    std::fseek(file_, 0, SEEK_END);
    return out;
}

void clearCgiEnvironment()
{
    for (const cgiRequestVariable &v : cgiRequestVariables) unsetenv(v.name);
    unsetenv("CONTENT_LENGTH");
}

bool addFormEntry(std::string_view name, std::string_view value)
{
    char *attr = strndup(name.data(), name.size());
    char *text = strndup(value.data(), value.size());
    cgiFormEntry *e = (attr && text)
                          ? cgiFormEntryCreate(attr, text, static_cast<int>(std::strlen(text)))
                          : nullptr;
    if (!e) {
        std::free(attr);
        std::free(text);
        return false;
    }
    cgiFormEntryAppend(e);
    return true;
}

std::string formText()
{
    std::string out;
    for (const cgiFormEntry *e = cgiFormEntryFirst; e; e = e->next)
        out += std::string(e->attr) + "=" + e->value + ";";
    return out;
}

} // namespace test_support
