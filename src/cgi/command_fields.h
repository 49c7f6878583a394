// command_fields.h - the eight command fields of the audio-device control
// record in record order, with the names under which the settings form,
// the reader's reply and the bench tools know them.
#pragma once

#include <cstddef>

#include "device_defs.h"

namespace audio_record {

struct CommandField {
    const char *name;
    uint8 (cnt_aud_dev_cfg_t::*field)[CNT_AUD_CMD_FIELD_SIZE];
};

inline constexpr CommandField commandFields[] = {
    {"input_vol_up_cmd", &cnt_aud_dev_cfg_t::input_vol_up_cmd},
    {"input_vol_down_cmd", &cnt_aud_dev_cfg_t::input_vol_down_cmd},
    {"input_mute_cmd", &cnt_aud_dev_cfg_t::input_mute_cmd},
    {"input_unmute_cmd", &cnt_aud_dev_cfg_t::input_unmute_cmd},
    {"linein_vol_up_cmd", &cnt_aud_dev_cfg_t::linein_vol_up_cmd},
    {"linein_vol_down_cmd", &cnt_aud_dev_cfg_t::linein_vol_down_cmd},
    {"linein_mute_cmd", &cnt_aud_dev_cfg_t::linein_mute_cmd},
    {"linein_unmute_cmd", &cnt_aud_dev_cfg_t::linein_unmute_cmd},
};

} // namespace audio_record
