/* Greets the submitted name; the exit status tells the page ran and saw
 * that the field is no uploaded file. */
#include <cgic.h>
#include <cgidef.h>
#include <device_defs.h>

int cgiMain(void)
{
    char name[32];
    int size = -1;
    cnt_aud_dev_cfg_t record;
    cgiFormString("name", name, sizeof name);
    cgiHeaderContentType("text/plain");
    fprintf(cgiOut, "hello %s, record of %u bytes", name, (unsigned)sizeof record);
    return cgiFormFileSize("name", &size) == cgiFormNotAFile && size == 0 ? 3 : 4;
}
