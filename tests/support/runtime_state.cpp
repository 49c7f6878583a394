/*
 * Sets and reads the runtime's request state for tests. CapturedOutput swaps cgiOut for a
 * temporary file and puts the old stream back when it goes, and clearCgiEnvironment unsets each
 * variable in the runtime's request table. The add functions copy texts into the form store, make
 * an entry there and append it to the form list, and formText reads the list back. A form holds
 * entries of one kind only: addPartEntry switches an empty form to detailed entries and refuses
 * one that already holds plain entries.
 */
#include "runtime_state.h"

#include <cstdlib>
#include <cstring>

#include "cgic.h"
#include "cgic/runtime.h"

using namespace cgic::detail;

namespace test_support {

// saved_ is declared before file_, so it takes the current cgiOut before the temporary file
// exists; the destructor puts it back.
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
    // Buffered writes must reach the file before it is rewound and read.
    std::fflush(file_);
    std::fseek(file_, 0, SEEK_SET);
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, file_)) > 0) out.append(chunk, n);
    // Seeking back to the end lets later writes append after what was read instead of overwriting
    // it, so text can be called again.
    std::fseek(file_, 0, SEEK_END);
    return out;
}

void clearCgiEnvironment()
{
    for (const RequestVariable &v : requestVariables) unsetenv(v.name);
}

namespace {

// A copy of `text` in the form store, up to its first zero byte.
char *storeCopy(std::string_view text)
{
    // strnlen never scans past the view, so a view without a zero byte is copied whole, and "a\0b"
    // is copied as "a".
    const size_t n = strnlen(text.data(), text.size());
    char *copy = formStoreText(n + 1);
    if (!copy) return nullptr;
    std::memcpy(copy, text.data(), n);
    copy[n] = '\0';
    return copy;
}

} // namespace

bool addFormEntry(std::string_view name, std::string_view value)
{
    char *attr = storeCopy(name);
    char *text = storeCopy(value);
    // The length given is that of the stored copy, so it never counts bytes past a zero byte in
    // `value`.
    cgiFormEntry *e =
        attr && text ? formStoreEntry(attr, text, static_cast<int>(std::strlen(text))) : nullptr;
    if (!e) return false;
    formEntryAppend(e);
    return true;
}

bool addPartEntry(std::string_view name, std::string_view value, std::string_view fileName,
                  std::string_view contentType, std::string_view tempFile, int valueLength)
{
    // A form's entries are all of one kind.
    if (!formIsDetailed) {
        // A form that already holds plain entries is left unchanged.
        if (cgiFormEntryFirst) return false;
        startDetailedForm();
    }
    char *attr = storeCopy(name);
    // A part's value keeps every byte, NULs included.
    char *text = formStoreText(value.size() + 1);
    if (text) {
        std::memcpy(text, value.data(), value.size());
        text[value.size()] = '\0';
    }
    char *file = storeCopy(fileName);
    char *type = storeCopy(contentType);
    char *temp = storeCopy(tempFile);
    cgiFormEntry *e = attr && text && file && type && temp
                          ? formStoreEntry(attr, text, valueLength)
                          : nullptr;
    if (!e) return false;
    DetailedEntry *d = detailsOf(e);
    d->fileName = file;
    d->contentType = type;
    d->tfileName = temp;
    formEntryAppend(e);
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
