// selections.h - what the settings page's selections mean: the record
// stores the position of the option chosen, and these are the options'
// readings, in order, as the page (web/index.html) labels them.
#pragma once

#include <cstddef>
#include <iterator>

#include "device_defs.h"

namespace cntmon {

struct Selection {
    const char *name;
    uint8 cnt_aud_dev_cfg_t::*field;
    const char *const *names; // the reading of each position
    std::size_t count;
};

inline constexpr const char *ctrlTypes[] = {"serial port", "network, UDP"};
inline constexpr const char *parities[] = {"no parity", "odd parity", "even parity"};
inline constexpr const char *stopBits[] = {"1 bit", "1.5 bits", "2 bits"};
inline constexpr const char *dataBits[] = {"8 bits", "7 bits"};
inline constexpr const char *baudRates[] = {"300",   "600",    "1200",   "2400",
                                            "4800",  "9600",   "19200",  "38400",
                                            "57600", "115200", "230400", "460800"};

// In record order.
inline constexpr Selection selections[] = {
    {"ctrl_type", &cnt_aud_dev_cfg_t::ctrl_type, ctrlTypes, std::size(ctrlTypes)},
    {"check_bit", &cnt_aud_dev_cfg_t::check_bit, parities, std::size(parities)},
    {"stop_bit", &cnt_aud_dev_cfg_t::stop_bit, stopBits, std::size(stopBits)},
    {"data_bit", &cnt_aud_dev_cfg_t::data_bit, dataBits, std::size(dataBits)},
    {"baud_rate", &cnt_aud_dev_cfg_t::baud_rate, baudRates, std::size(baudRates)},
};

// The reading of `position`, or null when the page has no such option.
constexpr const char *meaning(const Selection &s, unsigned position)
{
    return position < s.count ? s.names[position] : nullptr;
}

} // namespace cntmon
