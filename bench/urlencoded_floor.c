/* The floor of the URL-encoded form benchmark: the least a CGI program
 * can do with a URL-encoded body. It reads CONTENT_LENGTH bytes of standard
 * input into one buffer, cuts it at '&' and '=' and percent- and
 * plus-decodes every name and value in place, one byte at a time; it keeps
 * no list of entries, only a count and a checksum that it prints, so that
 * the work cannot be left out. */
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

static int hex(unsigned char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;
}

int main(void)
{
    const char *cl = getenv("CONTENT_LENGTH");
    const size_t length = cl ? (size_t)atol(cl) : 0;
    char *buf = malloc(length + 1);
    if (!buf) return 1;
    size_t got = 0;
    while (got < length) {
        const ssize_t n = read(0, buf + got, length - got);
        if (n <= 0) return 1;
        got += (size_t)n;
    }
    unsigned long fields = 0, sum = 0;
    char *in = buf, *out = buf, *const end = buf + length;
    while (in < end) {
        const char c = *in;
        if (c == '&' || c == '=') {
            *out++ = '\0';
            fields += c == '&';
            in++;
        } else if (c == '+') {
            *out++ = ' ';
            in++;
        } else if (c == '%' && end - in >= 3) {
            *out++ = (char)(hex((unsigned char)in[1]) * 16 + hex((unsigned char)in[2]));
            in += 3;
        } else {
            *out++ = c;
            in++;
        }
    }
    for (char *p = buf; p < out; p++) sum += (unsigned char)*p;
    printf("Content-type: text/plain\r\n\r\n%lu fields, checksum %lu\n", fields + 1, sum);
    return 0;
}
