// multipart_differential_test.cpp - the block parser against the
// byte-at-a-time reference scanner on generated bodies: random bytes,
// bodies full of near-boundaries, boundaries across block edges, bodies
// shorter or longer than the declared length.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "cgic/multipart.h"
#include "multipart_fixture.h"
#include "multipart_reference.h"

using namespace cgic::detail;

namespace {

// Short and long working boundaries: the parser finds the two kinds in
// different ways and switches at 16 bytes ("\r\n--" and 12; the first
// boundary lacks the CR LF).
const std::vector<std::string> boundaries = {
    "AB",
    "x-y",
    "",
    "-",
    "a-a-",
    "0123456789a",
    "0123456789ab",
    "0-0-0-0-0-0-0-",
    "----WebKitFormBoundary7MA4YWxkTrZu0gW",
    "---------------------------974767299852498929531610575",
    std::string(300, 'q') + "-" + "r",
    // What a quoted boundary parameter may carry: white space and the
    // other characters a boundary may hold.
    "Aa B03x",
    "'()+_,-./:=? z",
};

const size_t chunkSizes[] = {1, 2, 3, 5, 8, 64, 1031, multipartChunkSize};

class BodyMaker {
public:
    BodyMaker(unsigned seed, std::string boundary) : rng_(seed), boundary_(std::move(boundary)) {}

    size_t below(size_t n) { return n ? rng_() % n : 0; }
    bool chance(unsigned percent) { return below(100) < percent; }

    std::string randomBytes(size_t n)
    {
        std::string s(n, '\0');
        for (char &c : s) c = static_cast<char>(below(256));
        return s;
    }

    // CR LF, dashes and pieces of the boundary: what the scanner must not
    // mistake for a boundary, and occasionally a real one.
    std::string nearBoundary()
    {
        const std::string working = "\r\n--" + boundary_;
        switch (below(7)) {
        case 0: return working.substr(0, below(working.size()) + 1);
        case 1: return working.substr(0, below(working.size()) + 1) + static_cast<char>(below(256));
        case 2: return "--" + boundary_.substr(0, below(boundary_.size() + 1));
        case 3: return std::string(below(4) + 1, '\r') + std::string(below(3), '\n') + "--";
        case 4: return working.substr(below(working.size()));
        case 5: return working + (chance(50) ? "\r\n" : "--");
        default: return std::string(below(6) + 1, '-');
        }
    }

    std::string content(size_t pieces)
    {
        std::string s;
        for (size_t i = 0; i < pieces; i++)
            s += chance(40) ? nearBoundary() : randomBytes(below(12));
        return s;
    }

    // Pieces of headers, line ends, parameters and boundaries in any order.
    std::string tokenSoup()
    {
        static const char *tokens[] = {
            "\r\n",
            "\r",
            "\n",
            "--",
            "-",
            ":",
            ": ",
            " ",
            "\t",
            ";",
            "=",
            "\"",
            "\r\n\r\n",
            "Content-Disposition",
            "content-disposition: ",
            "Content-Type: ",
            "form-data",
            "FORM-DATA",
            "name",
            "NAME=",
            "filename=",
            "; name=\"f\"",
            "; filename=\"u.bin\"",
            "; filename=\"\"",
            "text/plain; charset=x",
            "Content-Disposition: form-data; name=\"a\"",
            "Content-Disposition: form-data; name=\"u\"; filename=\"x\"\r\n",
            "form-data ; name = \"s\"",
            "form-data\t;\tname\t=\tt\t",
            " ; ",
            "\r\n\r\n--",
        };
        std::string s = chance(70) ? "--" + boundary_ + "\r\n" : "";
        const size_t n = below(60);
        for (size_t i = 0; i < n; i++) {
            const size_t pick = below(std::size(tokens) + 3);
            if (pick < std::size(tokens))
                s += tokens[pick];
            else if (pick == std::size(tokens))
                s += nearBoundary();
            else if (pick == std::size(tokens) + 1)
                s += "--" + boundary_ + (chance(50) ? "\r\n" : ""); // also right after a blank line
            else
                s += randomBytes(below(5));
        }
        return s;
    }

    // A Content-Disposition line as browsers write it, or with blanks and
    // tabs around ';' and '=' and names in other cases, as other clients do.
    std::string disposition(const std::string &name, const std::string &fileName)
    {
        static const char *gaps[] = {"", " ", "\t", " \t "};
        const auto gap = [&] { return std::string(gaps[below(std::size(gaps))]); };
        if (chance(50)) {
            std::string line = "Content-Disposition: form-data; name=\"" + name + "\"";
            if (!fileName.empty() || chance(10)) line += "; filename=\"" + fileName + "\"";
            return line + "\r\n";
        }
        const bool quoted = chance(60);
        const auto value = [&](const std::string &v) { return quoted ? "\"" + v + "\"" : v; };
        std::string line = "Content-Disposition: form-data" + gap() + ";" + gap() +
                           (chance(30) ? "NAME" : "name") + gap() + "=" + gap() + value(name);
        if (!fileName.empty() || chance(10))
            line += gap() + ";" + gap() + (chance(30) ? "FileName" : "filename") + gap() + "=" +
                    gap() + value(fileName);
        return line + gap() + "\r\n";
    }

    // Parts as a browser writes them, contents full of near-boundaries;
    // now and then an empty part written without the CR LF of its body, its
    // blank line running into the next boundary (as some servers post).
    std::string wellFormed()
    {
        std::string body;
        const size_t n = below(5);
        for (size_t i = 0; i < n; i++) {
            const std::string name(1, static_cast<char>('a' + below(3)));
            const bool upload = chance(40);
            std::string headers = disposition(name, upload && chance(80) ? "up.bin" : "");
            if (upload) headers += "Content-Type: application/x-test\r\n";
            const std::string contents = chance(20) ? "" : content(below(20));
            body += "--" + boundary_ + "\r\n" + headers + "\r\n";
            if (!contents.empty() || chance(50)) body += contents + "\r\n";
        }
        body += "--" + boundary_ + "--\r\n";
        if (chance(30)) body.insert(0, randomBytes(below(8))); // a preamble
        return body;
    }

private:
    std::mt19937 rng_;
    std::string boundary_;
};

// The declared length: the body's own, or one that cuts it short, or one
// beyond what the input holds.
int declaredLength(BodyMaker &make, const std::string &body)
{
    switch (make.below(4)) {
    case 0: return static_cast<int>(make.below(body.size() + 1));
    case 1: return static_cast<int>(body.size() + 1 + make.below(40));
    default: return static_cast<int>(body.size());
    }
}

// Compares the two parsers on one body at every block size; false after
// the first difference.
bool agree(const std::string &input, int length, const std::string &boundary,
           const test_support::TempDir &dir, const size_t *chunks, size_t chunkCount)
{
    const std::string expected = fixture::describe(reference::parse(input, length, boundary));
    for (size_t i = 0; i < chunkCount; i++) {
        // Every other block size reads from a pipe filled piece by piece.
        const fixture::Source source = i % 2 ? fixture::Source::Pipe : fixture::Source::Stream;
        const fixture::Parsed p =
            fixture::parseWithRuntime(input, length, boundary, chunks[i], dir, source);
        const std::string got = fixture::describe(p.result);
        if (got != expected || ::testing::Test::HasFailure()) {
            ADD_FAILURE() << "block size " << chunks[i]
                          << (i % 2 ? " from a pipe" : " from a stream") << ", declared length "
                          << length << ", boundary [" << boundary << "]\ninput: ["
                          << fixture::printable(input) << "]\nexpected:\n"
                          << expected << "got:\n"
                          << got;
            return false;
        }
    }
    return true;
}

using Generator = std::string (BodyMaker::*)();

void compareGenerated(Generator generate, int bodiesPerBoundary, unsigned seedBase)
{
    test_support::TempDir dir;
    for (const std::string &boundary : boundaries) {
        for (int i = 0; i < bodiesPerBoundary; i++) {
            BodyMaker make(seedBase + static_cast<unsigned>(i), boundary);
            const std::string body = (make.*generate)();
            const int length = declaredLength(make, body);
            if (!agree(body, length, boundary, dir, chunkSizes, std::size(chunkSizes))) return;
        }
    }
}

TEST(MultipartDifferential, WellFormedBodiesFullOfNearBoundaries)
{
    compareGenerated(&BodyMaker::wellFormed, 150, 1000);
}

TEST(MultipartDifferential, HeaderAndBoundaryTokenSoup)
{
    compareGenerated(&BodyMaker::tokenSoup, 150, 5000);
}

TEST(MultipartDifferential, RandomBytesAroundBoundaries)
{
    test_support::TempDir dir;
    for (const std::string &boundary : boundaries) {
        for (unsigned i = 0; i < 40; i++) {
            BodyMaker make(9000 + i, boundary);
            std::string body;
            const size_t pieces = make.below(8);
            for (size_t p = 0; p < pieces; p++)
                body += make.randomBytes(make.below(300)) +
                        (make.chance(60) ? make.nearBoundary() : "");
            const int length = declaredLength(make, body);
            if (!agree(body, length, boundary, dir, chunkSizes, std::size(chunkSizes))) return;
        }
    }
}

// Content types with the boundary bare or quoted, first or after other
// parameters, with ';' and blanks inside quotes: the request entry takes
// the same media type and boundary as the plain reading.
TEST(MultipartDifferential, BoundaryParameterOfTheContentType)
{
    static const char *tokens[] = {
        "multipart/form-data",
        ";",
        "; ",
        " ",
        "\t",
        "boundary=",
        "BOUNDARY=",
        "Boundary=",
        "\"",
        "=",
        "charset=utf-8",
        "charset=\"a;b\"",
        "AaB03x",
        "a b",
        "x;y",
        "--",
        "\"\"",
    };
    std::mt19937 rng(424242);
    for (int i = 0; i < 20000; i++) {
        std::string value;
        const size_t n = rng() % 12;
        for (size_t t = 0; t < n; t++) value += tokens[rng() % std::size(tokens)];
        const reference::ContentType expected = reference::contentType(value);
        setContentType(value.c_str());
        if (cgiContentType != expected.mediaType || cgiMultipartBoundary != expected.boundary) {
            ADD_FAILURE() << "content type [" << fixture::printable(value) << "]: media type ["
                          << cgiContentType << "] boundary [" << cgiMultipartBoundary
                          << "], expected [" << expected.mediaType << "] [" << expected.boundary
                          << "]";
            break;
        }
    }
    setContentType(nullptr);
}

// At the runtime's own block size: the closing boundary, or a near-boundary
// just before it, straddles the end of the first block in every way.
TEST(MultipartDifferential, BoundaryAcrossTheFirstBlockEdge)
{
    test_support::TempDir dir;
    const size_t chunks[] = {multipartChunkSize};
    for (const std::string &boundary :
         {std::string("----WebKitFormBoundary7MA4YWxkTrZu0gW"), std::string("AB")}) {
        const std::string head =
            "--" + boundary + "\r\n" +
            "Content-Disposition: form-data; name=\"f\"; filename=\"big\"\r\n\r\n";
        const std::string working = "\r\n--" + boundary;
        BodyMaker make(77, boundary);
        const std::string filler = make.randomBytes(multipartChunkSize + 64);
        for (size_t shift = 0; shift <= working.size() + 2; shift++) {
            // The closing boundary starts `shift` bytes before the edge.
            const size_t contentSize = multipartChunkSize - head.size() - shift;
            const std::string contents = filler.substr(0, contentSize);
            const std::string body = head + contents + working + "--\r\n";
            ASSERT_TRUE(agree(body, static_cast<int>(body.size()), boundary, dir, chunks, 1));
            // A near-boundary at the edge, the real one after it.
            const std::string near = head + filler.substr(0, contentSize) +
                                     working.substr(0, shift) + "x" + make.randomBytes(100) +
                                     working + "--";
            ASSERT_TRUE(agree(near, static_cast<int>(near.size()), boundary, dir, chunks, 1));
        }
    }
}

// An upload is written in whole file pages: its closing boundary, or a
// near-boundary, straddles the end of the first and of the second file
// page, read in blocks that do and do not line up with them.
TEST(MultipartDifferential, BoundaryAcrossAFilePageOfTheUpload)
{
    test_support::TempDir dir;
    const size_t chunks[] = {multipartChunkSize, multipartFilePage + 1};
    for (const std::string &boundary :
         {std::string("----WebKitFormBoundary7MA4YWxkTrZu0gW"), std::string("AB")}) {
        const std::string head =
            "--" + boundary + "\r\n" +
            "Content-Disposition: form-data; name=\"f\"; filename=\"big\"\r\n\r\n";
        const std::string working = "\r\n--" + boundary;
        BodyMaker make(91, boundary);
        const std::string filler = make.randomBytes(2 * multipartFilePage + 64);
        const size_t w = working.size();
        for (size_t pages : {1u, 2u}) {
            // Right at the page edge, a byte or two either side, and the
            // boundary's middle, last byte and the two after it.
            for (size_t shift : {size_t{0}, size_t{1}, size_t{2}, w / 2, w - 1, w, w + 1, w + 2}) {
                // The closing boundary starts `shift` bytes before the
                // upload's `pages`th file page ends.
                const size_t contentSize = pages * multipartFilePage - shift;
                const std::string contents = filler.substr(0, contentSize);
                const std::string body = head + contents + working + "--\r\n";
                ASSERT_TRUE(agree(body, static_cast<int>(body.size()), boundary, dir, chunks,
                                  std::size(chunks)));
                const std::string near = head + contents + working.substr(0, shift) + "x" +
                                         make.randomBytes(100) + working + "--";
                ASSERT_TRUE(agree(near, static_cast<int>(near.size()), boundary, dir, chunks,
                                  std::size(chunks)));
            }
        }
    }
}

} // namespace
