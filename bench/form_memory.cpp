// form_memory.cpp - peak resident memory of a CGI program parsing a
// URL-encoded POST body of 4 MiB, against the same program answering an
// empty request, both measured in this run.
//
// usage: form_memory SHIM PROGRAM [RUNS]   (SHIM: the built rss_shim)
//
// Shapes of body: each repeats one small unit, down to an empty field
// every two bytes ("=&=&..."), the shape that makes the most entries per
// byte; and ordinary fields (distinct 8-byte names, 32-byte values). For
// each: the median peak RSS over RUNS runs, that of the empty request, and
// the difference as a multiple of the body's size; then the worst shape.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "piped_run.h"

namespace {

constexpr size_t bodySize = 4 << 20;

// `unit` repeated up to bodySize bytes.
std::string repeated(const std::string &unit)
{
    std::string body;
    body.reserve(bodySize);
    while (body.size() + unit.size() <= bodySize) body += unit;
    return body;
}

// "f0000001=<32 letters>&" fields up to bodySize bytes.
std::string ordinaryBody()
{
    std::string body;
    body.reserve(bodySize);
    char field[64];
    for (int i = 0;; i++) {
        const int n = std::snprintf(field, sizeof field, "f%07d=%.32s&", i,
                                    "abcdefghijklmnopqrstuvwxyzABCDEF");
        if (body.size() + static_cast<size_t>(n) > bodySize) break;
        body.append(field, static_cast<size_t>(n));
    }
    return body;
}

std::vector<std::string> postEnv(const std::string &body)
{
    return {"REQUEST_METHOD=POST", "CONTENT_TYPE=application/x-www-form-urlencoded",
            "CONTENT_LENGTH=" + std::to_string(body.size()), "GATEWAY_INTERFACE=CGI/1.1"};
}

// Median peak RSS in KiB of the program over `runs` runs with `body`.
long medianPeakKiB(const std::string &program, const std::string &body, int runs, bool *ok)
{
    const int out = open("/dev/null", O_WRONLY | O_CLOEXEC);
    std::vector<long> rss;
    for (int i = 0; i < runs; i++) {
        const piped_run::Run r = piped_run::runWithBody({program}, postEnv(body), out, body);
        *ok = *ok && r.status == 0;
        rss.push_back(r.maxRssKiB);
    }
    close(out);
    return piped_run::median(rss);
}

// Prints the figures of one body shape and whether they are within
// `goal` times the body; returns the multiple.
double report(const std::string &shape, long peakKiB, long emptyKiB, size_t size, double goal)
{
    const double held = (peakKiB - emptyKiB) / 1024.0;
    const double times = held * 1048576.0 / size;
    std::printf("%-44s peak RSS %7.2f MiB, empty request %5.2f MiB: %7.2f MiB = %5.2f x the body"
                " (goal %s: within %.0f x)\n",
                shape.c_str(), peakKiB / 1024.0, emptyKiB / 1024.0, held, times,
                times <= goal ? "met" : "MISSED", goal);
    return times;
}

} // namespace

int main(int argc, char **argv)
{
    std::string program;
    int runs = 0;
    if (!piped_run::readCommandLine(argc, argv, &program, &runs)) return 2;
    // Every shape of repeated unit is held to the worst case's goal.
    const char *units[] = {"a=b&", "=&", "=", "&", "a&", "a=&", "=b&"};
    bool ok = true;
    const long empty = medianPeakKiB(program, "", runs, &ok);
    std::printf("%s, URL-encoded POST bodies of %zu bytes, medians of %d runs\n", program.c_str(),
                bodySize, runs);
    std::string worstShape;
    double worst = 0;
    for (const char *unit : units) {
        const std::string body = repeated(unit);
        const std::string shape = std::string("repeated \"") + unit + "\"";
        const double times =
            report(shape, medianPeakKiB(program, body, runs, &ok), empty, body.size(), 16);
        if (times > worst) {
            worst = times;
            worstShape = shape;
        }
    }
    const std::string ordinary = ordinaryBody();
    report("8-byte names, 32-byte values", medianPeakKiB(program, ordinary, runs, &ok), empty,
           ordinary.size(), 4);
    std::printf("worst shape: %s, %.2f x the body (goal %s: within 16 x)\n", worstShape.c_str(),
                worst, worst <= 16 ? "met" : "MISSED");
    if (!ok) std::printf("some run failed: the figures above are not valid\n");
    return ok ? 0 : 1;
}
