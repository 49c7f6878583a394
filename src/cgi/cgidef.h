/*
 * cgidef.h - device service helpers shared by the settings pages: the
 * result codes and JSON status reply, whole-record transfers to files and
 * to the EEPROM, and the notification datagram to the management daemon.
 *
 * Every transfer opens, transfers and closes within the one call; the
 * caller owns every buffer. Usable from C and C++.
 */
#ifndef CGIDEF_H
#define CGIDEF_H

#include <stddef.h>

#include "cgic_api.h"
#include "device_defs.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    CGI_SUCCESS = 0,           /* the operation succeeded */
    CGI_FAILED = 1,            /* general failure */
    CGI_OPEN_FILE_FAILED = 2,  /* a file or the EEPROM could not be opened or sought */
    CGI_WRITE_FILE_FAILED = 3, /* fewer bytes were written than asked for */
    CGI_READ_FILE_FAILED = 4,  /* fewer bytes were read than asked for */
    CGI_NET_ADDR_ERROR = 5     /* a network address error */
} cgi_result_t;

/* Dotted IPv4 text: at most 15 characters and the terminator. */
typedef char ip_addr_t[16];

/*
 * Writes the whole reply to cgiOut: the "text/plain" header block, then
 * {"success":"true"} for CGI_SUCCESS or {"success":"false"} for any other
 * value, with a "msg" member (a JSON string, escaped) when msg is not null.
 * No line end follows the closing brace. Call once, as the only output.
 */
CGIC_API void cgi_response_print(cgi_result_t res, const char *msg);

/*
 * The same reply with a "Status: <status> <reason>" line ahead of the
 * content type, for a request that is refused (403 "Forbidden").
 */
CGIC_API void cgi_response_print_status(int status, const char *reason, cgi_result_t res,
                                        const char *msg);

/*
 * 1 when the browser marked the request as sent for a page of another
 * site, else 0. Reads HTTP_SEC_FETCH_SITE, HTTP_ORIGIN, HTTP_HOST, HTTPS
 * and CGI_TRUSTED_ORIGINS from the environment. Cross-site: Sec-Fetch-Site present with a
 * value other than "same-origin" or "none"; or an Origin that is "null",
 * malformed, or not the scheme, host (case aside) and port (defaults 80
 * and 443 filled in) that Host names on the request's scheme, nor one of
 * the origins listed in CGI_TRUSTED_ORIGINS (separated by blanks or
 * commas; set by the web server's configuration for a server behind a
 * reverse proxy, never by a request). A request without either header
 * (a script, a management tool) is not cross-site.
 * Pages that change the device refuse a cross-site request before they
 * store anything.
 */
CGIC_API int cgi_request_is_cross_site(void);

/*
 * Reads the first `length` bytes of file_name into buf. A longer file is
 * accepted. Never waits: CGI_OPEN_FILE_FAILED at once when it cannot be
 * opened or is not a regular file (a FIFO, folder, device or socket),
 * CGI_READ_FILE_FAILED when it is shorter (buf is then undefined).
 */
CGIC_API int cgi_read_file(const char *file_name, void *buf, size_t length);

/*
 * Replaces file_name with exactly `length` bytes from buf. The record goes
 * to a new file in the same directory (unnamed until complete where the
 * filesystem allows) that is synced and renamed over the target, so a
 * failed save leaves the previous file untouched and a reader never sees a
 * partial one. CGI_OPEN_FILE_FAILED when the directory cannot be opened or
 * the new file cannot be created (the directory must exist),
 * CGI_WRITE_FILE_FAILED when any later step fails; no new file is left
 * behind either way. While it runs, a save's file is named
 * ".<name>.cgi-save.XXXXXX" (six letters or digits) beside the target: one
 * that is a regular file of the effective user with no other link and is
 * not locked by a running save was left by a killed save and is removed
 * by the next one. Nothing else in the directory is ever touched.
 */
CGIC_API int cgi_write_file(const char *file_name, const void *buf, size_t length);

/* Transfers `length` bytes at byte `offset` of the EEPROM device.
 * CGI_OPEN_FILE_FAILED when it cannot be opened or sought; a short
 * transfer gives CGI_READ_FILE_FAILED or CGI_WRITE_FILE_FAILED. */
CGIC_API int cgi_read_eeprom(int offset, void *buf, size_t length);
CGIC_API int cgi_write_eeprom(int offset, const void *buf, size_t length);

/* "enable" when enabled is not 0, else "disable" (constant strings). */
CGIC_API const char *int2enable(int enabled);

/*
 * Sends one datagram to the management daemon on the loopback interface:
 * the type byte `cmd`, then data_len bytes of p_data. Never blocks and
 * reports nothing. A payload over 1023 bytes, or a null p_data with a
 * non-zero data_len, sends nothing.
 */
CGIC_API void SendDataToCntMgmt(uint8 cmd, const void *p_data, uint32 data_len);

#ifdef __cplusplus
}
#endif

#endif /* CGIDEF_H */
