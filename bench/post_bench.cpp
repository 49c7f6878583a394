// post_bench.cpp - posts a multipart body, as a browser sends it, to a
// CGI program through a pipe (as a web server does) and compares it with
// `cat` copying the same bytes through a pipe into a file in /tmp.
//
// usage: post_bench SHIM PROGRAM [RUNS]   (SHIM: the built rss_shim)
//
// For uploads of 16 MiB and 256 MiB: median wall time of the program and
// of cat over RUNS alternating runs, their ratio (also against cat plus
// removing its copy, as the program removes its upload), the throughput
// and the program's peak resident memory. Then the peak memory of the
// program holding one plain (non-file) field of 16 MiB, against a request
// of three small fields.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "piped_run.h"

namespace {

using piped_run::median;
using piped_run::Run;
using piped_run::runWithBody;

const std::string boundary = "----WebKitFormBoundaryJ2nX7pQw4sV9LrTe";

std::string fieldPart(const std::string &name, const std::string &value)
{
    return "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" +
           value + "\r\n";
}

// Deterministic bytes that look like a compressed file: every byte value,
// CR and "--" included.
void fillRandom(char *p, size_t n)
{
    unsigned long long x = 0x9E3779B97F4A7C15ULL;
    for (size_t i = 0; i < n; i++) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        p[i] = static_cast<char>(x >> 24);
    }
}

std::string smallFields()
{
    return fieldPart("ctrl_type", "1") + fieldPart("udp_ip", "192.168.1.100") +
           fieldPart("udp_port", "8000");
}

// Three small fields and one file part of `size` bytes.
std::string uploadBody(size_t size)
{
    std::string body =
        smallFields() + "--" + boundary +
        "\r\nContent-Disposition: form-data; name=\"firmware\"; "
        "filename=\"firmware.bin\"\r\nContent-Type: application/octet-stream\r\n\r\n";
    const size_t at = body.size();
    body.resize(at + size);
    fillRandom(body.data() + at, size);
    return body + "\r\n--" + boundary + "--\r\n";
}

// Three small fields and one plain field of `size` bytes.
std::string plainFieldBody(size_t size)
{
    std::string value(size, '\0');
    fillRandom(value.data(), size);
    for (char &c : value) c = static_cast<char>('a' + (static_cast<unsigned char>(c) % 26));
    return smallFields() + fieldPart("notes", value) + "--" + boundary + "--\r\n";
}

std::vector<std::string> postEnv(const std::string &body)
{
    return {"REQUEST_METHOD=POST", "CONTENT_TYPE=multipart/form-data; boundary=" + boundary,
            "CONTENT_LENGTH=" + std::to_string(body.size()), "GATEWAY_INTERFACE=CGI/1.1"};
}

// The program's reply lands here; it must be the reader's JSON.
struct ReplyFile {
    char path[32] = "/tmp/post_bench_replyXXXXXX";
    int fd = mkstemp(path);
    ~ReplyFile()
    {
        close(fd);
        unlink(path);
    }
    bool rewindAndCheck()
    {
        char head[64] = "";
        const ssize_t n = pread(fd, head, sizeof head - 1, 0);
        const bool ok = n > 0 && std::strstr(head, "{\"success\":\"true\"") != nullptr;
        if (ftruncate(fd, 0) != 0 || lseek(fd, 0, SEEK_SET) != 0) return false;
        return ok;
    }
};

Run runProgram(const std::string &program, const std::string &body, bool *ok)
{
    ReplyFile reply;
    const Run r = runWithBody({program}, postEnv(body), reply.fd, body);
    *ok = *ok && r.status == 0 && reply.rewindAndCheck();
    return r;
}

// cat copying the body into a new file in /tmp; `removal` is how long
// removing the copy takes (the program removes its upload before it ends).
Run runCat(const std::string &body, double *removal)
{
    char path[] = "/tmp/post_bench_catXXXXXX";
    const int fd = mkstemp(path);
    const Run r = runWithBody({"/bin/cat"}, {}, fd, body);
    close(fd);
    const auto start = std::chrono::steady_clock::now();
    unlink(path);
    *removal = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return r;
}

size_t leftoverUploads()
{
    size_t n = 0;
    // Counts /tmp/cgic* files that a run left behind (there should be none).
    if (FILE *ls = popen("ls /tmp 2>/dev/null | grep -c '^cgic' || true", "r")) {
        if (std::fscanf(ls, "%zu", &n) != 1) n = 0;
        pclose(ls);
    }
    return n;
}

bool compareUpload(const std::string &program, size_t mib, int runs)
{
    const std::string body = uploadBody(mib << 20);
    std::vector<double> programTimes, catTimes, catRemovedTimes, pairRatios;
    std::vector<long> rss;
    bool ok = true;
    const size_t leftBefore = leftoverUploads();
    double removal = 0;
    runProgram(program, body, &ok); // warm-up of both, not counted
    runCat(body, &removal);
    for (int i = 0; i < runs; i++) {
        // Alternate which one goes first.
        Run p, c;
        if (i % 2 == 0) {
            p = runProgram(program, body, &ok);
            c = runCat(body, &removal);
        } else {
            c = runCat(body, &removal);
            p = runProgram(program, body, &ok);
        }
        programTimes.push_back(p.seconds);
        catTimes.push_back(c.seconds);
        catRemovedTimes.push_back(c.seconds + removal);
        pairRatios.push_back(p.seconds / (c.seconds + removal));
        rss.push_back(p.maxRssKiB);
    }
    const double tp = median(programTimes), tc = median(catTimes), tr = median(catRemovedTimes);
    std::printf(
        "upload %3zu MiB (body %zu bytes): program %.3f s, cat %.3f s, ratio %.2f "
        "(%.2f against cat and removing its copy, %.3f s); program %.0f MB/s, cat %.0f MB/s; "
        "program peak RSS %.2f MiB (max %.2f)\n",
        mib, body.size(), tp, tc, tp / tc, tp / tr, tr, body.size() / tp / 1e6,
        body.size() / tc / 1e6, median(rss) / 1024.0,
        *std::max_element(rss.begin(), rss.end()) / 1024.0);
    std::printf("  against cat and removing its copy, run by run: median %.2f, spread %.2f-%.2f\n",
                median(pairRatios), *std::min_element(pairRatios.begin(), pairRatios.end()),
                *std::max_element(pairRatios.begin(), pairRatios.end()));
    const double pairRatio = median(pairRatios);
    const double peakMiB = *std::max_element(rss.begin(), rss.end()) / 1024.0;
    std::printf("  goal %s: within 1.10 times cat and removing its copy (run by run, median), "
                "peak RSS within 2 MiB in every run\n",
                pairRatio <= 1.10 && peakMiB <= 2.0 ? "met" : "MISSED");
    if (leftoverUploads() != leftBefore) {
        std::printf("  upload files were left in /tmp\n");
        ok = false;
    }
    return ok;
}

bool measurePlainField(const std::string &program, int runs)
{
    const size_t size = 16 << 20;
    const std::string small = smallFields() + "--" + boundary + "--\r\n";
    const std::string big = plainFieldBody(size);
    std::vector<long> smallRss, bigRss;
    bool ok = true;
    for (int i = 0; i < runs; i++) {
        smallRss.push_back(runProgram(program, small, &ok).maxRssKiB);
        bigRss.push_back(runProgram(program, big, &ok).maxRssKiB);
    }
    const double base = median(smallRss) / 1024.0, peak = median(bigRss) / 1024.0;
    std::printf("plain field 16 MiB: peak RSS %.2f MiB, small request %.2f MiB, "
                "field held with %.2f MiB = %.2f x its size\n",
                peak, base, peak - base, (peak - base) / 16.0);
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    std::string program;
    int runs = 0;
    if (!piped_run::readCommandLine(argc, argv, &program, &runs)) return 2;
    std::printf("%s, %d alternating runs each, medians; body through a pipe, files in /tmp\n",
                program.c_str(), runs);
    bool ok = compareUpload(program, 16, runs);
    ok = compareUpload(program, 256, runs) && ok;
    ok = measurePlainField(program, runs) && ok;
    if (!ok) std::printf("some run failed: the figures above are not valid\n");
    return ok ? 0 : 1;
}
