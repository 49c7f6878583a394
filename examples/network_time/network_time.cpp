// The network time settings page, in C++: the time server, how often to
// ask it, the time zone, whether to set the clock at boot, and an
// optional CA certificate of the server. Stores the settings record and
// the certificate in NTP_FOLDER (a build setting), answers in JSON and
// remembers the zone in a cookie. Exit status 0 when the settings were
// saved and the answer went out whole, else 1.
#include <cstring>

#include <cgic.hpp>
#include <cgidef.h>

static constexpr const char *zones[] = {"UTC", "Europe/Berlin", "America/New_York", "Asia/Tokyo",
                                        "Australia/Sydney"};
static constexpr cgiFieldRule fields[] = {
    cgic::text_field("host", 1, 63),
    cgic::integer_field("interval", 16, 86400, 64),
    cgic::choice_field("zone", zones),
    cgic::checkbox_field("boot_sync"),
};

// The record the device's time service reads.
struct ntp_settings {
    char host[64];
    int interval, zone, bootSync;
};

int cgiMain()
{
    using cgic::reply::field_errors;
    if (cgi_request_is_cross_site()) return field_errors(403, "Forbidden", {}), 1;
    const auto form = cgic::check(fields);
    if (!form.ok()) return field_errors(400, "Bad Request", form.problems()), 1;
    // Only a valid form saves anything.
    const cgiFormResultType cert = cgic::save_upload("cert", NTP_FOLDER "/ntp-ca.pem", 8192);
    if (cert == cgiFormTooLarge || cert == cgiFormNotAFile) {
        const cgiFieldProblem problem{"cert", cert == cgiFormTooLarge ? cgiFieldTooLarge
                                                                      : cgiFieldMalformed};
        return field_errors(400, "Bad Request", {&problem, 1}), 1;
    }

    const std::string_view host = form.text("host");
    ntp_settings record{
        {}, form["interval"].integer, form["zone"].integer, form["boot_sync"].integer};
    std::memcpy(record.host, host.data(), host.size());
    if ((cert != cgiFormSuccess && cert != cgiFormNotFound) ||
        cgi_write_file(NTP_FOLDER "/ntp.cfg", &record, sizeof record) != CGI_SUCCESS)
        return field_errors(500, "Internal Server Error", {}), 1;

    cgic::reply::cookie(
        "ntp_zone", form["zone"].text,
        {.max_age = 365 * 86400, .path = "/", .http_only = true, .same_site = cgiSameSiteLax});
    cgic::reply::json out;
    out.object()
        .member("success", true)
        .member("host", host)
        .member("interval", form["interval"].integer)
        .member("zone", form["zone"].text)
        .member("boot_sync", form["boot_sync"].integer != 0)
        .member("certificate", cert == cgiFormSuccess);
    return out.finish() ? 0 : 1;
}
