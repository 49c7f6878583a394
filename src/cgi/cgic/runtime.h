// runtime.h - what the runtime's own files share and pages never see: the
// form entry list, the request start-up steps, the form parsers and the
// character helpers.
#pragma once

#include <cstddef>

#include "../cgic.h"

// One submitted field: its name and value. Record and strings come from
// the form store and are released all at once with the list; strings are
// never null ("" when absent).
//
// The record holds only what a URL-encoded field has, for such a form of
// empty fields ("=&=&...") costs a record per two bytes of body; on
// 64-bit hosts it is packed to 4-byte alignment (28 bytes rather than 32).
// Never take the address of a member, nor bind a reference to one (as a
// template's forwarding parameter would): read and write the members
// themselves, by value.
#pragma pack(push, 4)
struct cgiFormEntryStruct {
    char *attr;              // field name
    char *value;             // decoded value ("" for an upload)
    cgiFormEntryStruct *next;
    int valueLength;         // bytes of value (up to its first NUL when
                             // URL-encoded); an upload's file size
};
#pragma pack(pop)

// Everything below is the runtime's own: pages never name it.
namespace cgic::detail {

using cgiFormEntry = cgiFormEntryStruct;

// The entries of a multipart form, and of a replayed one, carry what a
// part declares as well: the record, then the part's file name and
// content type and an upload's temporary file. A form comes from one
// parser, so its entries are all of one kind: all detailed while
// formIsDetailed is set, else all plain records.
struct DetailedEntry {
    cgiFormEntry entry;
    char *fileName;    // file name the client gave, or ""
    char *contentType; // content type of the part, or ""
    char *tfileName;   // temporary file of an upload, or "" (removed
                       // when the list is released)
};
extern bool formIsDetailed;

// What an entry declares beyond its name and value ("" for the entries of
// a URL-encoded form).
const char *entryFileName(const cgiFormEntry *e);
const char *entryContentType(const cgiFormEntry *e);
const char *entryTempFile(const cgiFormEntry *e);
// Whether the entry is an uploaded file (it has a temporary file).
inline bool isUpload(const cgiFormEntry *e)
{
    return entryTempFile(e)[0] != '\0';
}
// Bytes the value holds before its terminator: 0 for an upload (whose
// valueLength is its file's size); a replayed value, kept only up to its
// first NUL, may be shorter than its valueLength (form_walk.cpp).
int heldLength(const cgiFormEntry *e);
// The details of an entry of a detailed form, to fill in; null in a plain
// form.
DetailedEntry *detailsOf(cgiFormEntry *e);

// ---- The form entry list (form_list.cpp) ----
extern cgiFormEntry *cgiFormEntryFirst;
extern int cgiRestored; // 1 while the request variables are heap strings

// Makes the form detailed; the list must be empty (a parser or a replay
// that starts a form).
void startDetailedForm();
// Appends at the tail; the first entry becomes cgiFormEntryFirst.
void formEntryAppend(cgiFormEntry *e);
// Removes an entry's upload file (the store keeps its memory).
void formEntryRelease(cgiFormEntry *e);

// ---- The form store (form_list.cpp) ----
// Memory that lives until cgiFreeResources: records and texts are cut
// from a few growing blocks, so a field costs its record and its bytes.
//
// A record in the store taking attr and value (store texts, or texts kept
// by formStoreKeep), of the form's kind (a detailed one with its three
// further strings ""). Null when memory ran out.
cgiFormEntry *formStoreEntry(char *attr, char *value, int valueLength);
// `n` bytes of store text (not initialised), or null.
char *formStoreText(size_t n);
// A copy of the zero-terminated `s` in the store ("" is shared), or null.
char *formStoreCopy(const char *s);
// Takes the malloc'd `block` (a text of `length` bytes and its
// terminator) into the store: a short text is copied and the block
// freed, a long one is kept as it is. Returns the text the store now
// holds, or null (the block freed) when memory ran out.
char *formStoreKeep(char *block, size_t length);

// Exact, case-sensitive lookup with one shared cursor; `name` is kept by
// pointer until the next cgiFormEntryFindFirst.
cgiFormEntry *cgiFormEntryFindFirst(const char *name);
cgiFormEntry *cgiFormEntryFindNext();

// Releases the form list (removing upload files) and, after a replay, the
// request variables; the list ends empty and cgiRestored 0.
void cgiFreeResources();

// ---- Start-up (request_entry.cpp) ----
// The one table of the request variables and the environment variables
// they come from, in the order of a capture file: the twenty strings
// (rows 0 to 19; CONTENT_TYPE through setContentType), then CONTENT_LENGTH,
// a number read apart (row 20, whose `value` is null). The start of a
// request fills them in one pass over the environment, a capture file
// holds them in this order, and cgiFreeResources frees the strings after a
// replay.
struct RequestVariable {
    char **value; // the string's global; null for CONTENT_LENGTH
    const char *name;
};
inline constexpr size_t requestStringCount = 20;
inline constexpr size_t contentLengthRow = requestStringCount;
inline constexpr size_t requestVariableCount = requestStringCount + 1;
extern const RequestVariable requestVariables[requestVariableCount];
// cgiRequestMain (cgic.h) runs the steps of main(): constants,
// environment, dispatch, cgiMain, clean-up.
// Copies `contentType` (null when unset) into cgiContentTypeData, cut at
// the first ';', and points cgiMultipartBoundary at its boundary parameter.
void setContentType(const char *contentType);

// ---- Characters (chars.cpp) ----
extern int cgiHexValue[256];
void cgiSetupConstants();
int cgiStrEqNc(const char *s1, const char *s2);
int cgiStrBeginsNc(const char *s1, const char *s2);

// White space of the POSIX locale: space, \t, \n, \v, \f, \r.
constexpr bool isPosixSpace(unsigned char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Past the white space at the start of `p` (char or const char).
template <typename Char>
constexpr Char *skipSpace(Char *p)
{
    while (isPosixSpace(static_cast<unsigned char>(*p))) p++;
    return p;
}

// atoi: leading white space, optional sign, digits; clamped to int.
int atoiClamped(const char *s);

// ---- URL-encoded forms (urlencoded.cpp) ----
cgiParseResultType cgiParsePostFormInput();
cgiParseResultType cgiParseGetFormInput();
// Parses a copy of data[0, length) (zero bytes included) into entries.
cgiParseResultType cgiParseFormInput(const char *data, int length);
// Percent- and plus-decodes s[0, len) in place and terminates the result
// with a 0 byte (at s[len] at most); returns the decoded length.
size_t unescapeInPlace(char *s, size_t len);

// ---- Multipart forms (multipart.cpp; internals in multipart.h) ----
cgiParseResultType cgiParsePostMultipartInput();

// ---- Accessors (form_accessors.cpp) ----
cgiFormResultType cgiFormEntryString(const cgiFormEntry *e, char *result, int max, int newlines);
int cgiFirstNonspaceChar(const char *s);

// ---- Headers (headers.cpp) ----
// Writes `text` to cgiOut without its CR and LF characters (null: nothing),
// so that no caller text can end a header line early.
void putHeaderText(const char *text);
// The Set-Cookie line for an expiry given in seconds since the epoch.
void cookieLineAt(const char *name, const char *value, long long expires, const char *path,
                       const char *domain);

} // namespace cgic::detail
