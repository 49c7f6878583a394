/* Greets the submitted name; the exit status tells the page ran. */
#include <cgic.h>
#include <cgidef.h>
#include <device_defs.h>

int cgiMain(void)
{
    char name[32];
    cnt_aud_dev_cfg_t record;
    cgiFormString("name", name, sizeof name);
    cgiHeaderContentType("text/plain");
    fprintf(cgiOut, "hello %s, record of %u bytes", name, (unsigned)sizeof record);
    return 3;
}
