/* The network time settings page, in C: the time server, how often to
 * ask it, the time zone, whether to set the clock at boot, and an
 * optional CA certificate of the server. Stores the settings record and
 * the certificate in NTP_FOLDER (a build setting), answers in JSON and
 * remembers the zone in a cookie. Exit status 0 when the settings were
 * saved and the answer went out whole, else 1. */
#include <string.h>

#include <cgic.h>
#include <cgidef.h>

static const char *const zones[] = {"UTC", "Europe/Berlin", "America/New_York", "Asia/Tokyo",
                                    "Australia/Sydney"};
static const cgiFieldRule fields[] = {
    {.name = "host", .kind = cgiFieldKindText, .required = 1, .min = 1, .max = 63},
    {.name = "interval", .kind = cgiFieldKindInteger, .min = 16, .max = 86400, .defaultValue = 64},
    {.name = "zone",
     .kind = cgiFieldKindChoice,
     .required = 1,
     .choices = zones,
     .choicesTotal = 5},
    {.name = "boot_sync", .kind = cgiFieldKindCheckbox},
};
enum { HOST, INTERVAL, ZONE, BOOT_SYNC, FIELDS };

/* The record the device's time service reads. */
struct ntp_settings {
    char host[64];
    int interval, zone, bootSync;
};

int cgiMain(void)
{
    cgiFieldValue v[FIELDS];
    cgiFieldProblem problems[FIELDS + 1];
    if (cgi_request_is_cross_site()) {
        cgiJsonErrorReply(403, "Forbidden", NULL, 0);
        return 1;
    }
    int count = cgiFormCheck(fields, FIELDS, v, problems);
    cgiFormResultType cert = cgiFormNotFound;
    if (count == 0) /* nothing lands unless the fields are right */
        cert = cgiFormFileSave("cert", NTP_FOLDER "/ntp-ca.pem", 8192, 0644);
    if (cert == cgiFormTooLarge || cert == cgiFormNotAFile)
        problems[count++] = (cgiFieldProblem){"cert", cert == cgiFormTooLarge ? cgiFieldTooLarge
                                                                              : cgiFieldMalformed};
    if (count > 0) {
        cgiJsonErrorReply(400, "Bad Request", problems, count);
        return 1;
    }

    struct ntp_settings record = {
        .interval = v[INTERVAL].integer, .zone = v[ZONE].integer, .bootSync = v[BOOT_SYNC].integer};
    memcpy(record.host, v[HOST].text, (size_t)v[HOST].length);
    if ((cert != cgiFormSuccess && cert != cgiFormNotFound) ||
        cgi_write_file(NTP_FOLDER "/ntp.cfg", &record, sizeof record) != CGI_SUCCESS) {
        cgiJsonErrorReply(500, "Internal Server Error", NULL, 0);
        return 1;
    }

    const cgiCookieAttributes year = {.persistent = 1,
                                      .maxAge = 365 * 86400,
                                      .path = "/",
                                      .httpOnly = 1,
                                      .sameSite = cgiSameSiteLax};
    cgiHeaderCookieSet("ntp_zone", v[ZONE].text, &year);
    cgiJson out;
    cgiJsonStart(&out);
    cgiJsonObject(&out, NULL);
    cgiJsonBoolean(&out, "success", 1);
    cgiJsonStringData(&out, "host", v[HOST].text, v[HOST].length);
    cgiJsonInteger(&out, "interval", v[INTERVAL].integer);
    cgiJsonString(&out, "zone", v[ZONE].text);
    cgiJsonBoolean(&out, "boot_sync", v[BOOT_SYNC].integer);
    cgiJsonBoolean(&out, "certificate", cert == cgiFormSuccess);
    return cgiJsonFinish(&out) != cgiJsonSuccess;
}
