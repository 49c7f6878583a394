// Answers with the JSON status reply, carrying the submitted text.
#include <cgic.h>
#include <cgidef.h>

int cgiMain(void)
{
    char msg[64];
    cgiFormStringNoNewlines("msg", msg, sizeof msg);
    cgi_response_print(CGI_SUCCESS, msg);
    return 0;
}
