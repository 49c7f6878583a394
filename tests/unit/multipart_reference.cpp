// multipart_reference.cpp - the byte-at-a-time multipart scanner: mpRead
// and mpPutBack over a 1024-byte ring, afterNextBoundary,
// readHeaderLine, decomposeValue and the part loop, each written the
// plain way, one byte per step. Uploads are collected in memory instead
// of temporary files.
//
// One difference from a first-in first-out ring: bytes put back are
// delivered before bytes already waiting, so that a failed partial match
// that starts inside re-read bytes does not reorder the body.
#include "multipart_reference.h"

#include <cstdio>
#include <cstring>

namespace reference {

namespace {

// The six characters C's isspace accepts in the C locale, written out so the result does not
// depend on the locale.
bool isSpace(int c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// ASCII letters and digits only, so a parameter name stops at characters such as * or -.
bool isAlnum(int c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

int lower(int c)
{
    return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c;
}

// Returns 1 when both strings end together and differ only in the case of ASCII letters. "NAME"
// matches "name", while "name" against "names" returns 0 once s1 ends.
int strEqNc(const char *s1, const char *s2)
{
    for (;; s1++, s2++) {
        const int a = static_cast<unsigned char>(*s1);
        const int b = static_cast<unsigned char>(*s2);
        if (a == 0) return b == 0;
        if (b == 0) return 0;
        const bool letter = (a >= 'A' && a <= 'Z') || (a >= 'a' && a <= 'z');
        if (letter ? lower(a) != lower(b) : a != b) return 0;
    }
}

// putback is a ring indexed by readPos and writePos. Nothing here moves writePos, so put-back
// bytes sit just before it, and the ring is empty when the two are equal. offset counts the body
// bytes delivered minus those put back, for comparison with the declared length.
struct mpStream {
    char putback[1024];
    int readPos;
    int writePos;
    int offset;
};

// run() drives afterNextBoundary, readHeaderLine and decomposeValue. All of them reach the input
// only through mpRead and mpPutBack on one mpStream.
class Parser {
public:
    Parser(const std::string &input, int contentLength, const std::string &boundary)
        : input_(input), contentLength_(contentLength), boundary_(boundary)
    {
    }
    Result run();

private:
    int mpRead(mpStream *mpp, char *buffer, int len);
    void mpPutBack(mpStream *mpp, const char *data, int len);
    cgiParseResultType afterNextBoundary(mpStream *mpp, std::string *outf, std::string *outP,
                                         int *bodyLengthP, int first);
    int readHeaderLine(mpStream *mpp, char *attr, int attrSpace, char *value, int valueSpace);
    static void decomposeValue(const char *value, char *mvalue, int mvalueSpace,
                               const char **argNames, char **argValues, int argValueSpace);

    // Held by reference, so the Parser must not outlive the caller's string; inputPos_ marks how
    // far it has been consumed.
    const std::string &input_;
    size_t inputPos_ = 0;
    int contentLength_;
    std::string boundary_;
};

// Standard input: the test's bytes, then nothing.
int Parser::mpRead(mpStream *mpp, char *buffer, int len)
{
    // Put-back bytes are delivered first, and only then fresh bytes, never more than the declared
    // length leaves. It returns -1 only when nothing came, the ring is empty and the declared
    // length is used up. It returns 0 when the input ran out earlier. For example, with
    // contentLength 10 and all 5 input bytes consumed, a read returns 0. Callers treat both as a
    // failed read.
    const int ilen = len;
    int got = 0;
    while (len > 0 && mpp->readPos != mpp->writePos) {
        *buffer++ = mpp->putback[mpp->readPos];
        mpp->readPos = (mpp->readPos + 1) % 1024;
        got++;
        len--;
    }
    mpp->offset += got;
    int fgot = 0;
    if (len > 0) {
        const int remaining = contentLength_ - mpp->offset;
        if (remaining > 0) {
            size_t ask = static_cast<size_t>(len < remaining ? len : remaining);
            if (ask > input_.size() - inputPos_) ask = input_.size() - inputPos_;
            std::memcpy(buffer, input_.data() + inputPos_, ask);
            inputPos_ += ask;
            fgot = static_cast<int>(ask);
            mpp->offset += fgot;
        }
    }
    if (got + fgot > 0) return got + fgot;
    if (ilen > 0 && mpp->readPos == mpp->writePos && contentLength_ - mpp->offset <= 0) return -1;
    return 0;
}

// Put-back bytes come first, ahead of any still waiting.
void Parser::mpPutBack(mpStream *mpp, const char *data, int len)
{
    // Taking offset back keeps re-delivered bytes from counting twice against the declared length.
    mpp->offset -= len;
    // readPos moves backwards, so these bytes come before anything still waiting: with xy waiting,
    // putting back ab yields abxy.
    mpp->readPos = (mpp->readPos - len + 1024) % 1024;
    for (int i = 0; i < len; i++) mpp->putback[(mpp->readPos + i) % 1024] = data[i];
}

cgiParseResultType Parser::afterNextBoundary(mpStream *mpp, std::string *outf, std::string *outP,
                                             int *bodyLengthP, int first)
{
    int outLen = 0;
    std::string out;
    char workingBoundaryData[1024];
    // The delimiter is CR LF, -- and the boundary. The first search skips the CR LF, so the first
    // boundary may follow a preamble on the same line. snprintf cuts the delimiter at 1023
    // characters.
    std::snprintf(workingBoundaryData, sizeof workingBoundaryData, "\r\n--%s", boundary_.c_str());
    const char *workingBoundary = workingBoundaryData;
    if (first) workingBoundary = workingBoundaryData + 2;
    const int workingBoundaryLength = static_cast<int>(std::strlen(workingBoundary));
    int boffset = 0;
    if (!first) {
        // An empty body may go without its CR LF: the "--" boundary then
        // follows the blank line after the headers at once. Otherwise
        // every byte read here goes back.
        const char *dashBoundary = workingBoundaryData + 2;
        // The boundary without its leading CR LF, compared one byte at a time and stopping at the
        // first mismatch.
        const int dashLength = workingBoundaryLength - 2;
        char seen[1024];
        int got = 0;
        bool whole = true;
        while (got < dashLength) {
            if (mpRead(mpp, seen + got, 1) != 1) {
                whole = false;
                break;
            }
            got++;
            if (seen[got - 1] != dashBoundary[got - 1]) {
                whole = false;
                break;
            }
        }
        // A whole match sets boffset to the full length, so the scan is skipped and the body is
        // empty. Otherwise the bytes read, including the one that differed, go back in order.
        if (whole)
            boffset = workingBoundaryLength;
        else
            mpPutBack(mpp, seen, got);
    }
    // Uploads collect into outf, and fields into the local out, which is copied to outP at the
    // end. With both null, as for the first boundary, skipped bytes are dropped.
    auto emit = [&](char c) {
        if (outf) {
            outf->push_back(c);
            outLen++;
        } else if (outP) {
            out.push_back(c);
            outLen++;
        }
    };
    // On failure a field's output is cleared and the length zeroed, but bytes already in an
    // upload's outf stay.
    auto fail = [&](cgiParseResultType r) {
        if (outP) outP->clear();
        if (bodyLengthP) *bodyLengthP = 0;
        return r;
    };
    while (boffset < workingBoundaryLength) {
        char d[2];
        // End of input before a boundary is complete fails with IO.
        if (mpRead(mpp, d, 1) != 1) return fail(cgiParseIO);
        if (d[0] == workingBoundary[boffset]) {
            boffset++;
        } else if (boffset > 0) {
            // Scanning resumes one byte after the start of the failed
            // match: the matched bytes but the first, then this one.
            emit(workingBoundary[0]);
            char again[1024];
            std::memcpy(again, workingBoundary + 1, static_cast<size_t>(boffset - 1));
            again[boffset - 1] = d[0];
            mpPutBack(mpp, again, boffset);
            boffset = 0;
        } else {
            emit(d[0]);
        }
    }
    char d[2];
    // Two bytes follow a boundary. CR LF is consumed; a pair starting with - goes back, so the
    // part loop sees -- and ends; any other pair is dropped. Fewer than two bytes fail with IO.
    if (mpRead(mpp, d, 2) != 2) return fail(cgiParseIO);
    if (d[0] == '\r' && d[1] == '\n') {
        // consumed
    } else if (d[0] == '-') {
        mpPutBack(mpp, d, 2);
    }
    if (outP) *outP = out;
    if (bodyLengthP) *bodyLengthP = outLen;
    return cgiParseSuccess;
}

// Reads one header line ended by CR LF, a lone CR or LF. The name keeps only non-blank bytes
// before the first ':', so Content - Disposition reads as Content-Disposition. Every later ':' is
// dropped along with the white space after it, so name="a: b:c" becomes name="abc". That skip also
// crosses CR LF, letting an empty value continue on the next line. It returns nonzero only if name
// and value are both non-empty, so an empty line ends the headers.
int Parser::readHeaderLine(mpStream *mpp, char *attr, int attrSpace, char *value, int valueSpace)
{
    int attrLen = 0;
    int valueLen = 0;
    int valueFound = 0;
    for (;;) {
        char d[1];
        if (mpRead(mpp, d, 1) != 1) return 0;
        if (d[0] == '\r') {
            // A CR not followed by LF ends the line, and the next byte goes back.
            if (mpRead(mpp, d, 1) == 1 && d[0] != '\n') mpPutBack(mpp, d, 1);
            break;
        } else if (d[0] == '\n') {
            break;
        } else if (d[0] == ':' && attrLen) {
            valueFound = 1;
            while (mpRead(mpp, d, 1) == 1) {
                if (!isSpace(static_cast<unsigned char>(d[0]))) {
                    mpPutBack(mpp, d, 1);
                    break;
                }
            }
        } else if (!valueFound) {
            if (!isSpace(static_cast<unsigned char>(d[0])) && attrLen < attrSpace - 1)
                attr[attrLen++] = d[0];
        } else {
            if (valueLen < valueSpace - 1) value[valueLen++] = d[0];
        }
    }
    if (attrSpace > 0) attr[attrLen] = '\0';
    if (valueSpace > 0) value[valueLen] = '\0';
    return attrLen && valueLen;
}

// Splits a header value into its first item and the name=value parameters after ';'. The first
// item is trimmed of white space or taken from inside quotes. Names compare without case, and
// argNames ends with nullptr. A value whose name is not in argNames is skipped, and a repeated
// name overwrites the earlier one, so the last wins.
void Parser::decomposeValue(const char *value, char *mvalue, int mvalueSpace, const char **argNames,
                            char **argValues, int argValueSpace)
{
    int argNum = 0;
    while (argNames[argNum]) {
        // Every wanted parameter starts empty, so an absent one reads as "".
        if (argValueSpace) argValues[argNum][0] = '\0';
        argNum++;
    }
    while (isSpace(static_cast<unsigned char>(*value))) value++;
    int mvalueLen = 0;
    if (*value == '"') {
        value++;
        // A quoted value runs to the closing quote or the end; anything after the quote up to ';'
        // is skipped.
        while (*value && *value != '"') {
            if (mvalueLen < mvalueSpace - 1) mvalue[mvalueLen++] = *value;
            value++;
        }
        while (*value && *value != ';') value++;
    } else {
        // White space before the ';' is not part of the value.
        const char *end = value;
        while (*end && *end != ';') end++;
        const char *last = end;
        while (last > value && isSpace(static_cast<unsigned char>(last[-1]))) last--;
        while (value < last) {
            if (mvalueLen < mvalueSpace - 1) mvalue[mvalueLen++] = *value;
            value++;
        }
        value = end;
    }
    if (mvalueSpace) mvalue[mvalueLen] = '\0';
    while (*value == ';') {
        char argName[1024];
        int argNameLen = 0;
        value++;
        while (isSpace(static_cast<unsigned char>(*value))) value++;
        while (isAlnum(static_cast<unsigned char>(*value))) {
            if (argNameLen < 1023) argName[argNameLen++] = *value;
            value++;
        }
        argName[argNameLen] = '\0';
        while (isSpace(static_cast<unsigned char>(*value))) value++;
        // Anything but '=' after a name ends all parameters. In filename*=... the name stops at *,
        // so a later filename is never read.
        if (*value != '=') return;
        value++;
        while (isSpace(static_cast<unsigned char>(*value))) value++;
        char *argValue = nullptr;
        for (int i = 0; argNames[i]; i++) {
            if (strEqNc(argName, argNames[i])) {
                argValue = argValues[i];
                break;
            }
        }
        int argValueLen = 0;
        if (*value == '"') {
            value++;
            while (*value && *value != '"') {
                if (argValue && argValueLen < argValueSpace - 1) argValue[argValueLen++] = *value;
                value++;
            }
            while (*value && *value != ';') value++;
        } else {
            const char *end = value;
            while (*end && *end != ';') end++;
            const char *last = end;
            while (last > value && isSpace(static_cast<unsigned char>(last[-1]))) last--;
            while (value < last) {
                if (argValue && argValueLen < argValueSpace - 1) argValue[argValueLen++] = *value;
                value++;
            }
            value = end;
        }
        if (argValue && argValueSpace) argValue[argValueLen] = '\0';
    }
}

Result Parser::run()
{
    Result result;
    mpStream mp;
    std::memset(&mp, 0, sizeof mp);
    mpStream *mpp = &mp;
    // A zero length reads nothing. A negative length still scans, but every read then fails at
    // once.
    if (contentLength_ == 0) return result;
    cgiParseResultType r = afterNextBoundary(mpp, nullptr, nullptr, nullptr, 1);
    // No first boundary before the input ends gives an empty form, not a failure.
    if (r == cgiParseIO) return result;
    if (r != cgiParseSuccess) {
        result.code = r;
        return result;
    }
    for (;;) {
        char d[1024];
        // The buffers are cleared for each part, so an earlier part's name or type cannot carry
        // over.
        char fvalue[1024] = "", fname[1024] = "", ffileName[1024] = "", fcontentType[1024] = "";
        char attr[1024], value[1024];
        int bodyLength = 0;
        // Fewer than two bytes after a boundary end the form with what was collected, and the code
        // stays success.
        if (mpRead(mpp, d, 2) != 2) return result;
        if (d[0] == '-' && d[1] == '-') return result;
        mpPutBack(mpp, d, 2);
        while (readHeaderLine(mpp, attr, sizeof attr, value, sizeof value)) {
            if (strEqNc(attr, "Content-Disposition")) {
                const char *argNames[] = {"name", "filename", nullptr};
                char *argValues[] = {fname, ffileName};
                // 1024 is the size of fname and ffileName.
                decomposeValue(value, fvalue, sizeof fvalue, argNames, argValues, 1024);
            } else if (strEqNc(attr, "Content-Type")) {
                const char *argNames[] = {nullptr};
                decomposeValue(value, fcontentType, sizeof fcontentType, argNames, nullptr, 0);
            }
        }
        // A part whose disposition is not form-data is skipped without reading its body, so the
        // body's bytes are read as the next part's header lines. In the case where the body is
        // body, that line has no ':' and ends the headers at once; the following --AB then ends
        // the form.
        if (!strEqNc(fvalue, "form-data")) continue;
        Entry e;
        // Only a non-empty filename makes an upload, so filename="" stays a plain field.
        e.upload = ffileName[0] != '\0';
        std::string body;
        r = e.upload ? afterNextBoundary(mpp, &body, nullptr, &bodyLength, 0)
                     : afterNextBoundary(mpp, nullptr, &body, &bodyLength, 0);
        // A part that fails is not appended; the entries before it remain, alongside the error
        // code.
        if (r != cgiParseSuccess) {
            result.code = r;
            return result;
        }
        e.attr = fname;
        e.value = body;
        e.fileName = ffileName;
        e.contentType = fcontentType;
        result.entries.push_back(e);
    }
}

} // namespace

// The copy holds at most 1023 characters. After the media type come
// parameters separated by ';'; the first written "boundary=" (any case)
// counts. Its value is either quoted (up to the closing quote or the end)
// or bare (up to white space or ';'). A quoted value of another parameter
// may hold ';'.
ContentType contentType(const std::string &value)
{
    const std::string v = value.substr(0, 1023);
    ContentType r;
    // Without ';', at is npos, so the whole copy is the media type and the loop does not run.
    size_t at = v.find(';');
    r.mediaType = v.substr(0, at);
    while (at < v.size()) { // at a ';'
        at++;
        while (at < v.size() && isSpace(static_cast<unsigned char>(v[at]))) at++;
        // The next nine characters, lowercased, are compared with boundary=.
        std::string name = v.substr(at, 9);
        for (char &c : name) c = static_cast<char>(lower(static_cast<unsigned char>(c)));
        if (name == "boundary=") {
            const size_t start = at + 9;
            if (start < v.size() && v[start] == '"') {
                const size_t close = v.find('"', start + 1);
                r.boundary = v.substr(start + 1, close == std::string::npos ? std::string::npos
                                                                            : close - start - 1);
            } else {
                size_t end = start;
                while (end < v.size() && v[end] != ';' &&
                       !isSpace(static_cast<unsigned char>(v[end])))
                    end++;
                r.boundary = v.substr(start, end - start);
            }
            return r;
        }
        // Any other parameter is skipped to its '=' or its next ';'. A quoted value is jumped over
        // whole, so a ';' inside it does not end the parameter, and an unclosed quote ends the
        // scan. For example, x="a;boundary=z"; boundary=AB yields AB.
        const size_t sep = v.find_first_of(";=", at);
        if (sep == std::string::npos) return r;
        at = sep;
        if (v[sep] == '=' && sep + 1 < v.size() && v[sep + 1] == '"') {
            const size_t close = v.find('"', sep + 2);
            if (close == std::string::npos) return r;
            at = close;
        }
        at = v.find(';', at);
    }
    return r;
}

Result parse(const std::string &input, int contentLength, const std::string &boundary)
{
    // Only a positive declared length longer than the input counts as short; a zero or negative
    // length keeps the scanner's code.
    Result result = Parser(input, contentLength, boundary).run();
    // A body that ends short of its declared length is not the form that
    // was sent, whatever its parts read.
    if (result.code == cgiParseSuccess && contentLength > 0 &&
        input.size() < static_cast<size_t>(contentLength))
        result.code = cgiParseIO;
    return result;
}

} // namespace reference
