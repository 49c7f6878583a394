// view_misuse.cpp - compiled, not run: misuses of cgic.hpp's views that
// must not compile, one per value of CGIC_MISUSE; built without it, the
// same calls used rightly, which must compile.
#include <string>
#include <string_view>

#include "cgic.hpp"

static const char *const zones[] = {"UTC", "CET"};
static constexpr cgiFieldRule rule[] = {cgic::text_field("host", 1, 63)};

int misuse()
{
    std::string owned = "fallback";
#ifndef CGIC_MISUSE
    std::string_view a = cgic::field("a").value_or(owned);
    std::string_view b = cgic::strict::text("b", 0, 9).value_or("literal");
    const auto form = cgic::check(rule);
    cgic::reply::json out;
    out.item(static_cast<int>('c'));
    return static_cast<int>(a.size() + b.size()) + form.ok() +
           cgic::strict::choice("z", zones).value();
#elif CGIC_MISUSE == 1
    // The view would point into the temporary string once the line ends.
    std::string_view a = cgic::field("a").value_or(owned + "!");
    return static_cast<int>(a.size());
#elif CGIC_MISUSE == 2
    std::string_view b = cgic::strict::text("b", 0, 9).value_or(std::string("temporary"));
    return static_cast<int>(b.size());
#elif CGIC_MISUSE == 3
    // The table would be gone before the checked form is read.
    const auto form = cgic::check({cgic::text_field("host", 1, 63)});
    return form.ok();
#elif CGIC_MISUSE == 4
    cgic::reply::json out;
    out.item('c'); // a char: a one-letter text, or its code?
    return 0;
#endif
}
