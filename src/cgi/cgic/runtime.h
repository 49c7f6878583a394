// runtime.h - what the runtime's own files share and pages never see: the
// form entry list, the request start-up steps, the form parsers and the
// character helpers.
#pragma once

#include <cstddef>

#include "../cgic.h"

// One submitted field. Every string is its own malloc'd block, never null
// ("" when absent). A non-empty tfileName marks an upload whose temporary
// file is removed when the list is released.
struct cgiFormEntryStruct {
    char *attr;        // field name
    char *value;       // decoded value ("" for an upload)
    int valueLength;   // bytes of value (up to its first NUL when URL-encoded)
    char *fileName;    // file name the client gave, or ""
    char *contentType; // content type of a multipart part, or ""
    char *tfileName;   // temporary file of an upload, or ""
    cgiFormEntryStruct *next;
};
using cgiFormEntry = cgiFormEntryStruct;

// ---- The form entry list (form_list.cpp) ----
extern cgiFormEntry *cgiFormEntryFirst;
extern int cgiRestored; // 1 while the request variables are heap strings

// Allocates an entry that takes attr and value (on success only) and
// holds its own copies of the other three texts. Returns null when an
// allocation fails; nothing is then allocated.
cgiFormEntry *cgiFormEntryCreate(char *attr, char *value, int valueLength,
                                 const char *fileName = "", const char *contentType = "",
                                 const char *tfileName = "");
// Appends at the tail; the first entry becomes cgiFormEntryFirst.
void cgiFormEntryAppend(cgiFormEntry *e);
// Frees an entry's strings and the entry; removes its upload file.
void cgiFormEntryRelease(cgiFormEntry *e);

// Exact, case-sensitive lookup with one shared cursor; `name` is kept by
// pointer until the next cgiFormEntryFindFirst.
cgiFormEntry *cgiFormEntryFindFirst(const char *name);
cgiFormEntry *cgiFormEntryFindNext();

// Releases the form list (removing upload files) and, after a replay, the
// request variables; the list ends empty and cgiRestored 0.
void cgiFreeResources();

// ---- Start-up (request_entry.cpp) ----
// The twenty request strings in the order of the environment table
// (cgiServerSoftware ... cgiReferrer, cgiCookie last).
inline constexpr size_t cgiRequestStringCount = 20;
extern char **const cgiRequestStrings[cgiRequestStringCount];
// Steps of main(): constants, environment, dispatch, cgiMain, clean-up.
int cgiRequestMain();
void cgiGetenv(char **s, const char *var);
// Copies `contentType` (null when unset) into cgiContentTypeData, cut at
// the first ';', and points cgiMultipartBoundary at its boundary parameter.
void cgiSetContentType(const char *contentType);

// ---- Characters (chars.cpp) ----
extern int cgiHexValue[256];
void cgiSetupConstants();
int cgiStrEqNc(const char *s1, const char *s2);
int cgiStrBeginsNc(const char *s1, const char *s2);

// White space of the POSIX locale: space, \t, \n, \v, \f, \r.
constexpr bool cgiIsSpace(unsigned char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// atoi: leading white space, optional sign, digits; clamped to int.
int cgiAtoi(const char *s);

// ---- URL-encoded forms (urlencoded.cpp) ----
enum cgiUnescapeResultType { cgiUnescapeSuccess = 0, cgiUnescapeMemory = 1 };

cgiParseResultType cgiParsePostFormInput();
cgiParseResultType cgiParseGetFormInput();
cgiParseResultType cgiParseFormInput(const char *data, int length);
cgiUnescapeResultType cgiUnescapeChars(char **sp, const char *cp, int len);

// ---- Multipart forms (multipart.cpp; internals in multipart.h) ----
cgiParseResultType cgiParsePostMultipartInput();

// ---- Accessors (form_accessors.cpp) ----
cgiFormResultType cgiFormEntryString(const cgiFormEntry *e, char *result, int max, int newlines);
int cgiFirstNonspaceChar(const char *s);

// ---- Headers (headers.cpp) ----
// The Set-Cookie line for an expiry given in seconds since the epoch.
void cgiHeaderCookieAt(const char *name, const char *value, long long expires,
                       const char *path, const char *domain);
