/*
 * cgic.h - the CGI request runtime.
 *
 * A settings page is one process per HTTP request. The runtime supplies
 * main(): it captures the CGI/1.1 environment, parses the submitted form
 * (a GET query string, or a URL-encoded or multipart/form-data POST body,
 * uploads kept in private temporary files), calls the page's
 * cgiMain() once, releases everything and returns cgiMain's result as the
 * exit status. The page reads fields through the cgiForm* accessors and
 * writes its whole reply (headers, then body) to cgiOut.
 *
 * Usable from C and C++. Not thread-safe: all request state is global.
 */
#ifndef CGIC_H
#define CGIC_H

#include <stdio.h>

#include "cgic_api.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Request variables ------------------------------------------------
 * Never null: a variable missing from the environment reads as "".
 * For a live request they point into the process environment, except
 * cgiContentType, which points into cgiContentTypeData. Read only.
 */
CGIC_API extern char *cgiServerSoftware;
CGIC_API extern char *cgiServerName;
CGIC_API extern char *cgiGatewayInterface;
CGIC_API extern char *cgiServerProtocol;
CGIC_API extern char *cgiServerPort;
CGIC_API extern char *cgiRequestMethod;
CGIC_API extern char *cgiPathInfo;
CGIC_API extern char *cgiPathTranslated;
CGIC_API extern char *cgiScriptName;
CGIC_API extern char *cgiQueryString;
CGIC_API extern char *cgiRemoteHost;
CGIC_API extern char *cgiRemoteAddr;
CGIC_API extern char *cgiAuthType;
CGIC_API extern char *cgiRemoteUser;
CGIC_API extern char *cgiRemoteIdent;
/* Media type only: the text of CONTENT_TYPE before its first ';'. */
CGIC_API extern char *cgiContentType;
CGIC_API extern char *cgiAccept;
CGIC_API extern char *cgiUserAgent;
CGIC_API extern char *cgiReferrer; /* from HTTP_REFERER */
CGIC_API extern char *cgiCookie;   /* raw HTTP_COOKIE text */

/* Store of the live request's content type (at most 1023 characters). */
CGIC_API extern char cgiContentTypeData[1024];
/* The content type's boundary parameter (any media type), or "". */
CGIC_API extern char *cgiMultipartBoundary;
/* Body bytes to read from cgiIn: CONTENT_LENGTH by atoi rules (0 when
 * absent); for a GET, the length of cgiQueryString. */
CGIC_API extern int cgiContentLength;

CGIC_API extern FILE *cgiIn;  /* the request body (standard input) */
CGIC_API extern FILE *cgiOut; /* the reply (standard output) */

/* Supplied by the page: called once, after the form is parsed; its result
 * becomes the process exit status. */
CGIC_API extern int cgiMain(void);

/* The whole of the runtime's main(): captures the request from
 * `environment` (main's third argument, or environ), parses the form,
 * calls cgiMain, releases everything and returns cgiMain's result (-1
 * without calling it when the form could not be parsed). The shared
 * runtime's main() lives in the page (a small static piece, libcgic_main)
 * and is only this call. */
CGIC_API int cgiRequestMain(char **environment);

/* ---- Results ---------------------------------------------------------- */

/* Result of the form parsers. */
typedef enum {
    cgiParseSuccess = 0, /* parsed, possibly into no entries */
    cgiParseMemory = 1,  /* an allocation failed */
    cgiParseIO = 2       /* the body arrived short, or a temp file failed */
} cgiParseResultType;

/* Result of form, upload, cookie and escape operations. */
typedef enum {
    cgiFormSuccess = 0,       /* found and delivered whole */
    cgiFormTruncated = 1,     /* did not fit; a shortened value was delivered */
    cgiFormBadType = 2,       /* not a number; the default was delivered */
    cgiFormEmpty = 3,         /* present, but the value is empty */
    cgiFormNotFound = 4,      /* no such field (or no value matched a choice) */
    cgiFormConstrained = 5,   /* out of bounds; the nearer bound was delivered */
    cgiFormNoSuchChoice = 6,  /* matches no choice; the default was delivered */
    cgiFormMemory = 7,        /* an allocation failed */
    cgiFormNoFileName = 8,    /* the field carries no file name */
    cgiFormNoContentType = 9, /* the field declares no content type */
    cgiFormNotAFile = 10,     /* the field is not an uploaded file */
    cgiFormOpenFailed = 11,   /* no usable open upload handle */
    cgiFormIO = 12,           /* an input/output operation failed */
    cgiFormEOF = 13,          /* an uploaded file has no more data */
    cgiFormTooLarge = 14,     /* an upload is larger than the limit; nothing was saved */
    cgiFormNotAllowed = 15    /* a text the header does not allow; nothing was written */
} cgiFormResultType;

/* ---- Form field accessors ----------------------------------------------
 * Names match exactly and case-sensitively; single-value accessors read
 * the first occurrence. Every path stores a defined output. `max` is the
 * buffer size including the terminator and must be at least 1.
 */

/* First value, every run of CR/LF becomes as many LFs as the larger of
 * its CR and LF counts. Success, Truncated, Empty, NotFound (stores ""). */
CGIC_API cgiFormResultType cgiFormString(const char *name, char *result, int max);
/* As cgiFormString, but every CR and LF is dropped. */
CGIC_API cgiFormResultType cgiFormStringNoNewlines(const char *name, char *result, int max);
/* Length of the first value plus 1 (1 and NotFound when absent). */
CGIC_API cgiFormResultType cgiFormStringSpaceNeeded(const char *name, int *result);
/* Every value of the name, in request order, as a null-terminated array
 * owned by the caller (free with cgiStringArrayFree). NotFound hands out an
 * array holding only the terminator; Memory stores null. */
CGIC_API cgiFormResultType cgiFormStringMultiple(const char *name, char ***result);
/* atoi of the first value when its first non-blank (space, tab, CR, LF)
 * character is a digit, '+' or '-'; else the default with BadType. */
CGIC_API cgiFormResultType cgiFormInteger(const char *name, int *result, int defaultV);
/* As cgiFormInteger, then clamped to [min, max] with Constrained. */
CGIC_API cgiFormResultType cgiFormIntegerBounded(const char *name, int *result, int min, int max,
                                                 int defaultV);
/* atof of the first value; '.' is also accepted as first character. */
CGIC_API cgiFormResultType cgiFormDouble(const char *name, double *result, double defaultV);
CGIC_API cgiFormResultType cgiFormDoubleBounded(const char *name, double *result, double min,
                                                double max, double defaultV);
/* Index of the first choice equal to the first value; else the default
 * with NoSuchChoice (or NotFound when absent). */
CGIC_API cgiFormResultType cgiFormSelectSingle(const char *name, const char **choicesText,
                                               int choicesTotal, int *result, int defaultV);
/* A flag per choice for every submitted value; *invalid counts values that
 * match no choice. Success when at least one value matched. */
CGIC_API cgiFormResultType cgiFormSelectMultiple(const char *name, const char **choicesText,
                                                 int choicesTotal, int *result, int *invalid);
/* Success when the field was submitted at all, whatever its value. */
CGIC_API cgiFormResultType cgiFormCheckboxSingle(const char *name);
CGIC_API cgiFormResultType cgiFormCheckboxMultiple(const char *name, const char **valuesText,
                                                   int valuesTotal, int *result, int *invalid);
CGIC_API cgiFormResultType cgiFormRadio(const char *name, const char **valuesText, int valuesTotal,
                                        int *result, int defaultV);
/* The distinct field names in order of first occurrence (caller frees). */
CGIC_API cgiFormResultType cgiFormEntries(char ***result);
/* Frees an array handed out by the runtime, strings and array together.
 * The argument must not be null. */
CGIC_API void cgiStringArrayFree(char **stringArray);

/* ---- Walking the form --------------------------------------------------
 * Every entry in request order, duplicates included, read in place: no
 * copy, and the lookup behind the accessors above is not moved, so a walk
 * and those accessors may interleave freely. Every pointer handed out
 * (entries and texts) stays valid until the request ends: cgiMain returns,
 * or cgiReadEnvironment replaces the form. Read only.
 */

/* One entry of the form; opaque. */
typedef struct cgiFormEntryStruct cgiFormField;

/* The entry after `after`, or the first entry when `after` is null; null
 * past the last one. Stores through each pointer that is not null: the
 * field name; the value, terminated after its last byte; and the value's
 * length in bytes. The value holds every byte the field carried (CR, LF
 * and NUL included) for a multipart field; a URL-encoded value, and every
 * value after cgiReadEnvironment, ends at its first NUL. An uploaded file
 * has the value "" and length 0 (its contents: cgiFormFileOpen). Past the
 * last entry the name and value are "" and the length 0. */
CGIC_API const cgiFormField *cgiFormFieldNext(const cgiFormField *after, const char **name,
                                              const char **value, int *valueLength);
/* What the client declared for the part of `field` (a result of
 * cgiFormFieldNext): the file name and the content type, without its
 * parameters ("" for none), stored through each pointer that is not null.
 * Success for an uploaded file, with its size in bytes; NotAFile for any
 * other field, size 0; NotFound for a null field ("", "", 0). */
CGIC_API cgiFormResultType cgiFormFieldFile(const cgiFormField *field, const char **fileName,
                                            const char **contentType, int *size);

/* ---- Cookies ------------------------------------------------------------
 * Read from the raw cgiCookie text; byte-exact, case-sensitive names, the
 * first match wins. `space` is the buffer size including the terminator.
 */

/* The cookie's value, cut to space - 1 bytes (Truncated). NotFound stores
 * "" when space is not 0 (except for a final segment without '=' that
 * equals the name, which leaves `value` untouched). */
CGIC_API cgiFormResultType cgiCookieString(const char *name, char *value, int space);
/* atoi of the value; the default unless the lookup gave Success. */
CGIC_API cgiFormResultType cgiCookieInteger(const char *name, int *result, int defaultV);
/* The cookie names in text order, duplicates included, as a
 * null-terminated array owned by the caller (cgiStringArrayFree). */
CGIC_API cgiFormResultType cgiCookies(char ***result);

/* ---- HTML escaping -------------------------------------------------------
 * Write to cgiOut; Success, or cgiFormIO at the first failed write.
 */

/* '<', '&', '>' become "&lt;", "&amp;", "&gt;"; every other byte as is. */
CGIC_API cgiFormResultType cgiHtmlEscapeData(const char *data, int len);
CGIC_API cgiFormResultType cgiHtmlEscape(const char *s);
/* Only the double quote is replaced, by "&#34;" (for attribute values). */
CGIC_API cgiFormResultType cgiValueEscapeData(const char *data, int len);
CGIC_API cgiFormResultType cgiValueEscape(const char *s);

/* ---- Uploaded files ----------------------------------------------------
 * A field is a file when it was a multipart part with a non-empty file
 * name; its contents wait in a private temporary file that the runtime
 * removes at the end of the request. Names match as for the accessors
 * above (first occurrence, case-sensitive).
 */

/* An uploaded file opened for reading; one independent stream per open. */
typedef struct cgiFileStruct {
    FILE *in;
} cgiFileStruct;
typedef cgiFileStruct *cgiFilePtr;

/* The file name the client declared, copied into `result` (room for
 * `resultSpace` bytes, terminator included). Success, Truncated,
 * NoFileName (no name declared; result ""), NotFound (result ""). Works on
 * any field, not only files. */
CGIC_API cgiFormResultType cgiFormFileName(const char *name, char *result, int resultSpace);
/* The content type declared for the part, without its parameters. As
 * cgiFormFileName, with NoContentType for a part that declared none. */
CGIC_API cgiFormResultType cgiFormFileContentType(const char *name, char *result, int resultSpace);
/* The file's size in bytes through `sizeP` (may be null): Success;
 * NotAFile or NotFound store 0. */
CGIC_API cgiFormResultType cgiFormFileSize(const char *name, int *sizeP);
/* Opens the file for reading and stores a handle the caller closes with
 * cgiFormFileClose. NotFound, NotAFile, Memory and IO store a null
 * handle. */
CGIC_API cgiFormResultType cgiFormFileOpen(const char *name, cgiFilePtr *cfpp);
/* Reads up to `bufferSize` bytes and stores the count through `gotP`:
 * Success; EOF when no byte is left (or on a read error; `gotP` is then
 * not written); OpenFailed for a null handle. */
CGIC_API cgiFormResultType cgiFormFileRead(cgiFilePtr cfp, char *buffer, int bufferSize, int *gotP);
/* Closes the file and frees the handle (Success), exactly once per
 * successful open; OpenFailed for a null handle. */
CGIC_API cgiFormResultType cgiFormFileClose(cgiFilePtr cfp);

/* Creates a new, empty, closed private file (owner read and write only)
 * from the runtime's template ("/tmp/cgicXXXXXX" on the device) and
 * writes its path into `tfileName`, which has room for the template
 * (16 bytes on the device; 1024 always suffice). IO when it cannot be
 * made; no file is then left. The file is the caller's: the runtime never
 * removes it (neither a signal nor the end of the request does), and the
 * caller may make any number of them. */
CGIC_API cgiParseResultType getTempFileName(char *tfileName);

/* ---- Temporary files and signals ----------------------------------------
 * The request's temporary files are those of its uploads (and of uploads
 * restored by cgiReadEnvironment). With the first of them, main() installs
 * the runtime's handler for every signal that ends a process by default
 * and comes from outside (SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGALRM,
 * SIGTERM, SIGUSR1, SIGUSR2, SIGPOLL, SIGPROF, SIGVTALRM, SIGXCPU, SIGXFSZ,
 * SIGPWR and SIGSTKFLT where they exist, and the real-time signals), but
 * only where the action is still the default: a signal ignored when the
 * process starts stays ignored (a write to a vanished reader then fails
 * with EPIPE and the request ends normally), and a handler already in
 * place stays. The handler removes the request's temporary files and ends
 * the process with the same signal, so the parent still sees it killed by
 * that signal. A page that calls exit() from cgiMain has them removed as
 * well, by the runtime's own clean-up at exit.
 *
 * Only the process that made a file removes it: a worker that the page
 * forks inherits the handlers but never removes its parent's files,
 * whether it is killed, calls exit() or calls cgiRemoveTempFiles().
 *
 * What still leaves them: faults of the program (SIGSEGV, SIGBUS, SIGFPE,
 * SIGILL, SIGTRAP, SIGSYS, SIGABRT and so abort() keep their default
 * action), an uncaught C++ exception (std::terminate aborts), _exit(),
 * and SIGKILL, which cannot be caught.
 *
 * A page that installs a handler of its own for one of these signals
 * replaces the runtime's for that signal; its handler should call
 * cgiRemoveTempFiles() before the process ends. */

/* Removes every temporary file of the request that this process made and
 * forgets them: a form entry may still name its file, which is gone.
 * Async-signal-safe and leaves errno as it was: for a page's own signal
 * handler, or for a page that is done with its uploads early. */
CGIC_API void cgiRemoveTempFiles(void);

/* ---- Capture and replay of a whole request -----------------------------
 * A capture file holds the request variables, the content length, every
 * form entry and the bytes of every upload, in the host's byte order; it
 * starts with the version string "CGIC2.0".
 */

typedef enum {
    cgiEnvironmentIO = 0,          /* the file could not be read or written */
    cgiEnvironmentMemory = 1,      /* an allocation failed, or a record was cut */
    cgiEnvironmentSuccess = 2,     /* done (note: success is 2, not 0) */
    cgiEnvironmentWrongVersion = 3 /* not a capture file of this version */
} cgiEnvironmentResultType;

/* Saves the request as the runtime holds it to `filename`, created (or
 * emptied) with permissions 0600: it holds cookies and form values. A
 * failed write removes the partial file. */
CGIC_API cgiEnvironmentResultType cgiWriteEnvironment(const char *filename);
/* Releases the live form, then puts the captured request in its place:
 * request variables, content length and form entries, each upload
 * recreated as a fresh private temporary file. On failure the form is
 * empty. */
CGIC_API cgiEnvironmentResultType cgiReadEnvironment(const char *filename);

/* ---- Response headers --------------------------------------------------
 * Each writes one header to cgiOut. CR and LF in the texts are dropped so
 * that no caller text can start a new header line or the body.
 * ContentType, Location and Status close the header block; Set-Cookie
 * lines go before them.
 */
CGIC_API void cgiHeaderContentType(const char *mimeType);
CGIC_API void cgiHeaderLocation(const char *redirectUrl);
CGIC_API void cgiHeaderStatus(int status, const char *statusMessage);
CGIC_API void cgiHeaderCookieSetString(const char *name, const char *value, int secondsToLive,
                                       const char *path, const char *domain);
CGIC_API void cgiHeaderCookieSetInteger(const char *name, int value, int secondsToLive,
                                        const char *path, const char *domain);

/* ---- Header lines that leave the block open ---------------------------
 * Each writes one line to cgiOut ending in a single CR LF, with the CR and
 * LF of the texts dropped as above; any number of them may come before
 * the one closing header (cgiHeaderContentType, cgiJsonStart, ...).
 */

/* "name: value" CR LF, for any name and value ("X-Frame-Options",
 * "DENY"). Nothing checks the name: it is the caller's. */
CGIC_API void cgiHeaderLine(const char *name, const char *value);
/* "Status: <status> <statusMessage>" CR LF: the reply's HTTP status, then
 * more headers and the closing one. */
CGIC_API void cgiHeaderStatusLine(int status, const char *statusMessage);

/* ---- Cookies with attributes --------------------------------------------
 * One Set-Cookie line (RFC 6265), written before the closing header:
 *   Set-Cookie: name=value[; Max-Age=N; Expires=<date>][; Domain=d]
 *               [; Path=p][; Secure][; HttpOnly][; SameSite=Lax|Strict|None]
 * with the date as "Sun, 06 Nov 1994 08:49:37 GMT". A zeroed
 * cgiCookieAttributes (or a null pointer) sets a session cookie with no
 * attribute at all.
 */
typedef enum {
    cgiSameSiteUnset = 0, /* no SameSite attribute (the browser's default) */
    cgiSameSiteLax = 1,
    cgiSameSiteStrict = 2,
    cgiSameSiteNone = 3 /* only with secure set */
} cgiSameSite;

typedef struct cgiCookieAttributes {
    /* 0: a session cookie, gone when the browser ends its session (no
     * Max-Age, no Expires). 1: lives maxAge seconds from now; Max-Age and
     * the matching Expires date are both written, a maxAge of 0 or less
     * as Max-Age=0 with a date in the past, which removes the cookie. */
    int persistent;
    int maxAge;
    const char *path;   /* null or "": no Path; else any text without a
                           control character, ';' or a byte above 0x7E */
    const char *domain; /* null or "": no Domain (the host alone); else
                           letters, digits, '-' and '.' only */
    int secure;         /* 1: Secure (sent over https only) */
    int httpOnly;       /* 1: HttpOnly (not readable by scripts) */
    cgiSameSite sameSite;
} cgiCookieAttributes;

/* Writes the Set-Cookie line for `name` and `value` with `attributes`
 * (null: a session cookie without attributes). The name must be an RFC
 * 6265 token: one or more visible ASCII characters other than
 * ( ) < > @ , ; : \ " / [ ] ? = { }. The value is zero or more of the
 * visible ASCII characters other than " , ; \ (no blank, no control
 * character, no byte above 0x7E), optionally inside one pair of double
 * quotes. Success; NotAllowed when the name, value, path or domain breaks
 * these rules, or SameSite=None comes without secure (browsers drop such
 * a cookie), or sameSite is none of the four: nothing is then written; IO
 * when a write failed. */
CGIC_API cgiFormResultType cgiHeaderCookieSet(const char *name, const char *value,
                                              const cgiCookieAttributes *attributes);

/* ---- Strict field readers ----------------------------------------------
 * Each reads the first value of a field (names as for the accessors
 * above) and accepts it only when the text is wholly a value of its
 * kind: no blank, sign or text around or after it beyond what the kind
 * allows, nothing clamped. The result says why a field failed; on every
 * failure the output is zeroed (0, 0.0, "" and length 0).
 *
 * A URL-encoded value ends at its first %00 (as for every accessor):
 * what follows it is not seen. A multipart value is read whole.
 */
typedef enum {
    cgiFieldValid = 0,        /* "valid" */
    cgiFieldMissing = 1,      /* "missing": no such field was submitted */
    cgiFieldEmpty = 2,        /* "empty": submitted with an empty value */
    cgiFieldMalformed = 3,    /* "malformed": not wholly a value of the kind */
    cgiFieldTooSmall = 4,     /* "too-small": a number below its minimum */
    cgiFieldTooLarge = 5,     /* "too-large": a number above its maximum */
    cgiFieldTooShort = 6,     /* "too-short": a text below its least length */
    cgiFieldTooLong = 7,      /* "too-long": a text above its greatest length */
    cgiFieldNoSuchChoice = 8, /* "no-such-choice": none of the choices */
    cgiFieldBadCharacters = 9 /* "bad-characters": a control character, or
                                 bytes that are not UTF-8, in a text */
} cgiFieldResultType;

/* The reason's word as quoted above ("too-large"); "unknown" for a value
 * outside the type. Static text. */
CGIC_API const char *cgiFieldReason(cgiFieldResultType result);

/* A whole decimal integer: an optional '-' or '+', then one or more
 * digits '0'..'9', nothing else. Valid when min <= value <= max;
 * TooSmall or TooLarge otherwise (also for digits beyond the range of
 * int); Missing, Empty, Malformed. */
CGIC_API cgiFieldResultType cgiFieldInteger(const char *name, int min, int max, int *result);
/* A whole decimal number: an optional sign, digits with an optional '.'
 * and fraction (at least one digit in all), an optional exponent ('e' or
 * 'E', an optional sign, digits). No blank, no hexadecimal, infinity or
 * NaN. Bounds as for cgiFieldInteger; a value beyond double is TooSmall
 * or TooLarge. */
CGIC_API cgiFieldResultType cgiFieldNumber(const char *name, double min, double max,
                                           double *result);
/* The index of the choice equal to the value (byte for byte, the lowest
 * index when two are equal). Missing; Empty (unless "" is a choice);
 * NoSuchChoice. */
CGIC_API cgiFieldResultType cgiFieldChoice(const char *name, const char *const *choices,
                                           int choicesTotal, int *result);
/* A one-line text of minLength to maxLength bytes: valid UTF-8 without a
 * control character (C0, DEL or C1: no CR, LF, tab or NUL). The text is
 * handed out in place, terminated, with its length in bytes; it stays
 * valid until the request ends (as the texts of cgiFormFieldNext).
 * Missing; TooShort (an empty value included when minLength > 0);
 * TooLong; BadCharacters. */
CGIC_API cgiFieldResultType cgiFieldText(const char *name, int minLength, int maxLength,
                                         const char **text, int *length);
/* A checkbox: *checked 1 when the field was submitted with the value
 * `onValue` (null: "on", what a browser sends for a box without a value
 * attribute), 0 with Valid when it was not submitted (an unticked box
 * sends nothing); NoSuchChoice for any other value. */
CGIC_API cgiFieldResultType cgiFieldCheckbox(const char *name, const char *onValue, int *checked);

/* ---- A form's declared fields, checked in one call ---------------------- */

typedef enum {
    cgiFieldKindInteger = 0,
    cgiFieldKindNumber = 1,
    cgiFieldKindChoice = 2,
    cgiFieldKindText = 3,
    cgiFieldKindCheckbox = 4
} cgiFieldKind;

/* One field of the form. With designated initializers, in C and C++20:
 *   {.name = "interval", .kind = cgiFieldKindInteger, .min = 16,
 *    .max = 86400, .defaultValue = 64}
 */
typedef struct cgiFieldRule {
    const char *name;
    cgiFieldKind kind;
    /* 1: must be submitted with a value (Missing or the reader's own
     * result otherwise). 0: a field that is missing, or submitted empty,
     * takes its default and is Valid. A checkbox is always read, whatever
     * this says: not submitted, it is unticked (0). */
    int required;
    /* Integer and number: the bounds of the value. Text: the bounds of
     * its length in bytes. */
    double min;
    double max;
    /* Choice: the choices, `choicesTotal` of them. Checkbox: choices[0]
     * is the value that ticks it (no choices: "on"). */
    const char *const *choices;
    int choicesTotal;
    /* When not given: the integer, the number or the choice's index; and
     * the text (null: ""). */
    double defaultValue;
    const char *defaultText;
} cgiFieldRule;

/* A field's value after cgiFormCheck. */
typedef struct cgiFieldValue {
    cgiFieldResultType result; /* Valid, or why the field failed */
    int given;                 /* 1: read from the form; 0: the default (or a failure) */
    int integer;               /* integer; choice index; checkbox 0 or 1 */
    double number;             /* number; an integer's value as well */
    const char *text;          /* text; a choice's text; never null; valid until
                                  the request ends */
    int length;                /* bytes of text */
} cgiFieldValue;

/* A field that failed and why: what cgiJsonErrorReply lists. */
typedef struct cgiFieldProblem {
    const char *field; /* the field's name (from its rule) */
    cgiFieldResultType reason;
} cgiFieldProblem;

/* Reads every field of `rules` (`count` of them) with the reader of its
 * kind and what each cgiFieldRule says, stores each one's value in
 * values[i], and each one that failed, in table order, in `problems`
 * (room for `count`; may be null when `count` is 0). A failed field holds
 * its default (its result says why). Returns the number of problems: 0
 * when the whole form is valid. */
CGIC_API int cgiFormCheck(const cgiFieldRule *rules, int count, cgiFieldValue *values,
                          cgiFieldProblem *problems);

/* ---- JSON replies --------------------------------------------------------
 * A writer of one JSON text (RFC 8259) onto a stream: objects, arrays,
 * strings, integers, booleans and null, nested at most CGIC_JSON_DEPTH
 * deep. Inside an object every value is given with its key; inside an
 * array and at the top the key is null. Strings and keys are escaped:
 * '"', '\' and every control character (U+0000..U+001F), and each
 * stretch of bytes that is not UTF-8 (a stray or cut sequence, an
 * overlong form, a surrogate, beyond U+10FFFF) becomes one U+FFFD, as a
 * UTF-8 decoder of the WHATWG Encoding Standard reads it; the output is
 * always valid UTF-8.
 *
 * The first misuse (a key missing in an object or given in an array or
 * at the top, an end with nothing open, a second value at the top, too
 * deep a nesting, a negative length) or failed write stops the writer:
 * nothing more is written, and cgiJsonFinish reports it.
 */
#define CGIC_JSON_DEPTH 32

typedef enum {
    cgiJsonSuccess = 0,
    cgiJsonIO = 1,    /* a write to the stream failed */
    cgiJsonMisuse = 2 /* the calls did not make one JSON text */
} cgiJsonResultType;

/* The writer's state; read it only through the calls below. */
typedef struct cgiJsonStruct {
    FILE *out;
    int depth;             /* containers open */
    unsigned long objects; /* bit d: the container at depth d+1 is an object */
    unsigned long filled;  /* bit d: it holds an item already */
    int complete;          /* the top value is written */
    cgiJsonResultType result;
} cgiJson;

/* Writes "Content-type: application/json" and the empty line that ends
 * the header block, then readies `json` to write the body to cgiOut. */
CGIC_API void cgiJsonStart(cgiJson *json);
/* Readies `json` to write to `out`, writing nothing. */
CGIC_API void cgiJsonInit(cgiJson *json, FILE *out);
/* Opens an object or an array (the value of `key`); cgiJsonEnd closes
 * the innermost one open. */
CGIC_API void cgiJsonObject(cgiJson *json, const char *key);
CGIC_API void cgiJsonArray(cgiJson *json, const char *key);
CGIC_API void cgiJsonEnd(cgiJson *json);
/* A string from a terminated text; a null `value` writes null. */
CGIC_API void cgiJsonString(cgiJson *json, const char *key, const char *value);
/* A string of `length` bytes (NUL bytes included, as \u0000). */
CGIC_API void cgiJsonStringData(cgiJson *json, const char *key, const char *data, int length);
CGIC_API void cgiJsonInteger(cgiJson *json, const char *key, long long value);
/* true for any non-zero `value`, else false. */
CGIC_API void cgiJsonBoolean(cgiJson *json, const char *key, int value);
CGIC_API void cgiJsonNull(cgiJson *json, const char *key);
/* Closes every container still open, flushes the stream and reports:
 * Success; Misuse (also when no value was written at all); IO. */
CGIC_API cgiJsonResultType cgiJsonFinish(cgiJson *json);

/* The whole reply for a request that failed: the status line, the JSON
 * content type, and
 *   {"success":false,"message":"<statusMessage>","errors":[
 *     {"field":"<name>","reason":"<cgiFieldReason>"},...]}
 * with `count` problems (0: an empty list), for example those of
 * cgiFormCheck with status 400 and "Bad Request". */
CGIC_API cgiJsonResultType cgiJsonErrorReply(int status, const char *statusMessage,
                                             const cgiFieldProblem *problems, int count);

/* ---- Saving an upload -----------------------------------------------------
 * Saves the uploaded file of field `name` (the first occurrence) as
 * `path`, with permissions `mode` exactly (the umask does not apply),
 * replacing a file already there in one step: a reader of `path` sees the
 * old file or the whole new one, never a part. The upload is linked into
 * place when its temporary file is on the same file system (no byte is
 * copied; the saved file may then be the upload's own file, which stays
 * readable through cgiFormFileOpen); otherwise it is copied into a new
 * private file beside `path` ("<path>.XXXXXX"), written to disk, and
 * renamed over `path`. Until then the file beside `path` is on the
 * runtime's record, so a signal that ends the request removes it too.
 *
 * Success; NotFound; NotAFile; TooLarge when the file holds more than
 * `maxSize` bytes (a negative maxSize: no limit), found before anything
 * is made; IO when any step failed (the folder is missing or not
 * writable, the disk is full, `path` is a folder, the path is longer than
 * 248 bytes, ...). After a failure nothing new is left beside `path`,
 * and a file already at `path` is unchanged.
 */
CGIC_API cgiFormResultType cgiFormFileSave(const char *name, const char *path, int maxSize,
                                           unsigned int mode);

#ifdef __cplusplus
}
#endif

#endif /* CGIC_H */
