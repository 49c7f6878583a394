/*
 * device_defs.h - types shared by the device helpers and the settings
 * programs: the integer names, the management daemon's message types and
 * the audio-device control record.
 *
 * The record is a byte layout, identical on every host: multi-byte fields
 * are little-endian and stand at odd offsets, so they are declared as byte
 * arrays and reached through cnt_get_le16/32 and cnt_put_le16/32.
 *
 * Usable from C and C++.
 */
#ifndef DEVICE_DEFS_H
#define DEVICE_DEFS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint8_t uint8;
typedef uint16_t uint16;
typedef uint32_t uint32;

/* Message types; the value travels as the first byte of a notification.
 * The one list of them: X(name, value) for each type, in value order. */
#define CNT_CGI_MSG_TYPES(X) \
    X(CNT_CGI_MSG_TYPE_SET_SYS_CFG, 0) \
    X(CNT_CGI_MSG_TYPE_SET_PC_LINK, 1) \
    X(CNT_CGI_MSG_TYPE_SET_DSP_AUD, 2) \
    X(CNT_CGI_MSG_TYPE_SET_HDBT_CFG, 3) \
    X(CNT_CGI_MSG_TYPE_SET_VLAN_CFG, 4) \
    X(CNT_CGI_MSG_TYPE_SYS_ADV_CFG, 5) \
    X(CNT_CGI_MSG_TYPE_TRD_REC_CFG, 6) \
    X(CNT_CGI_MSG_TYPE_SMART_CLASS_CFG, 7) \
    X(CNT_CGI_MSG_TYPE_SET_ENV_PARA_CFG, 8) \
    X(CNT_CGI_MSG_TYPE_SET_POWER_INTERFACE_CFG, 9) \
    X(CNT_CGI_MSG_TYPE_SET_FIRST_PROJECTOR_CFG, 10) \
    X(CNT_CGI_MSG_TYPE_SET_RF_LINK_CFG, 11) \
    X(CNT_CGI_MSG_TYPE_TRD_AUD_CFG, 12)

#define CNT_CGI_MSG_TYPE_ENUMERATOR(name, value) name = value,
typedef enum { CNT_CGI_MSG_TYPES(CNT_CGI_MSG_TYPE_ENUMERATOR) } cnt_cgi_msg_type_t;
#undef CNT_CGI_MSG_TYPE_ENUMERATOR

/* One device command: n (0..31), n command bytes, zero padding. */
#define CNT_AUD_CMD_FIELD_SIZE 32
#define CNT_AUD_CMD_MAX_BYTES 31

/*
 * Audio-device control record, 267 bytes, the whole settings file and the
 * payload of the CNT_CGI_MSG_TYPE_TRD_AUD_CFG notification.
 *
 *   off  width  field
 *     0      1  ctrl_type   control-channel kind (option index 0..1)
 *     1      1  check_bit   parity option index 0..2
 *     2      1  stop_bit    stop-bit option index 0..2 (before data_bit!)
 *     3      1  data_bit    data-bit option index 0..1
 *     4      1  baud_rate   baud-rate option index 0..11
 *     5      2  udp_port    little-endian
 *     7      4  udp_ip      little-endian; first dotted octet is the MSB
 *    11  8 x 32 commands    input vol up/down, mute, unmute; line-in same
 */
typedef struct cnt_aud_dev_cfg {
    uint8 ctrl_type;
    uint8 check_bit;
    uint8 stop_bit;
    uint8 data_bit;
    uint8 baud_rate;
    uint8 udp_port[2];
    uint8 udp_ip[4];
    uint8 input_vol_up_cmd[CNT_AUD_CMD_FIELD_SIZE];
    uint8 input_vol_down_cmd[CNT_AUD_CMD_FIELD_SIZE];
    uint8 input_mute_cmd[CNT_AUD_CMD_FIELD_SIZE];
    uint8 input_unmute_cmd[CNT_AUD_CMD_FIELD_SIZE];
    uint8 linein_vol_up_cmd[CNT_AUD_CMD_FIELD_SIZE];
    uint8 linein_vol_down_cmd[CNT_AUD_CMD_FIELD_SIZE];
    uint8 linein_mute_cmd[CNT_AUD_CMD_FIELD_SIZE];
    uint8 linein_unmute_cmd[CNT_AUD_CMD_FIELD_SIZE];
} cnt_aud_dev_cfg_t, cnt_aud_dev_cfg;

#define CNT_AUD_DEV_CFG_SIZE 267

/* Every member is a byte, so no compiler inserts padding. */
typedef char cnt_aud_dev_cfg_size_check[sizeof(cnt_aud_dev_cfg_t) == CNT_AUD_DEV_CFG_SIZE ? 1 : -1];

/* Little-endian reads and writes at any (unaligned) address. The casts
 * are C's (the header is C too); C++ builds that warn of them are told
 * that they are meant. */
#if defined(__cplusplus) && defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wold-style-cast"
#endif
static inline uint16 cnt_get_le16(const uint8 *p)
{
    return (uint16)(p[0] | (p[1] << 8));
}

static inline uint32 cnt_get_le32(const uint8 *p)
{
    return (uint32)p[0] | ((uint32)p[1] << 8) | ((uint32)p[2] << 16) | ((uint32)p[3] << 24);
}

static inline void cnt_put_le16(uint8 *p, uint16 v)
{
    p[0] = (uint8)(v & 0xFFu);
    p[1] = (uint8)(v >> 8);
}

static inline void cnt_put_le32(uint8 *p, uint32 v)
{
    p[0] = (uint8)(v & 0xFFu);
    p[1] = (uint8)((v >> 8) & 0xFFu);
    p[2] = (uint8)((v >> 16) & 0xFFu);
    p[3] = (uint8)(v >> 24);
}
#if defined(__cplusplus) && defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

#ifdef __cplusplus
}
#endif

#endif /* DEVICE_DEFS_H */
