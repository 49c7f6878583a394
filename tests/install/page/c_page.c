/* Greets the submitted name and counts the form's fields; the exit
 * status tells the page ran and saw that the field is no uploaded file. */
#include <cgic.h>
#include <cgidef.h>
#include <device_defs.h>

int cgiMain(void)
{
    char name[32];
    int size = -1;
    cnt_aud_dev_cfg_t record;
    const cgiFormField *field = NULL;
    int fields = 0;
    while ((field = cgiFormFieldNext(field, NULL, NULL, NULL)) != NULL) fields++;
    cgiFormString("name", name, sizeof name);
    cgiHeaderContentType("text/plain");
    fprintf(cgiOut, "hello %s, record of %u bytes, %d fields", name, (unsigned)sizeof record,
            fields);
    return cgiFormFileSize("name", &size) == cgiFormNotAFile && size == 0 ? 3 : 4;
}
