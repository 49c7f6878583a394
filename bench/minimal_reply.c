/* The baseline of the request-cost benchmark: the least a CGI program
 * answering with JSON can do, a fixed header and a short body. */
#include <stdio.h>

int main(void)
{
    fputs("Content-type: text/plain\r\n\r\n{\"success\":\"true\",\"udp_port\":\"8000\"}", stdout);
    return 0;
}
