// field_table.cpp - a form's declared fields checked in one pass: each
// read by the strict reader of its kind, defaults for what was not given,
// and the list of the fields that failed.
#include <cstring>

#include "runtime.h"

using namespace cgic::detail;

namespace {

// Whether the field was submitted with a non-empty value.
bool submittedWithValue(const char *name)
{
    const cgiFormEntry *e = cgiFormEntryFindFirst(name);
    return e && e->value[0] != '\0';
}

void setDefault(const cgiFieldRule &rule, cgiFieldValue *v)
{
    v->given = 0;
    v->integer = static_cast<int>(rule.defaultValue);
    v->number = rule.defaultValue;
    v->text = "";
    v->length = 0;
    if (rule.kind == cgiFieldKindText && rule.defaultText) {
        v->text = rule.defaultText;
        v->length = static_cast<int>(std::strlen(rule.defaultText));
    } else if (rule.kind == cgiFieldKindChoice && v->integer >= 0 &&
               v->integer < rule.choicesTotal) {
        v->text = rule.choices[v->integer];
        v->length = static_cast<int>(std::strlen(v->text));
    }
}

// Reads the field with the reader of its kind into `v`.
cgiFieldResultType readField(const cgiFieldRule &rule, cgiFieldValue *v)
{
    switch (rule.kind) {
    case cgiFieldKindInteger: {
        const double lo = rule.min < -2147483648.0 ? -2147483648.0 : rule.min;
        const double hi = rule.max > 2147483647.0 ? 2147483647.0 : rule.max;
        if (!(lo <= hi)) return cgiFieldTooLarge; // no integer fits the bounds
        // Bounds that are not whole take the whole numbers inside them.
        int min = static_cast<int>(lo);
        if (min < lo) min++;
        int max = static_cast<int>(hi);
        if (max > hi) max--;
        const cgiFieldResultType r = cgiFieldInteger(rule.name, min, max, &v->integer);
        v->number = v->integer;
        return r;
    }
    case cgiFieldKindNumber: return cgiFieldNumber(rule.name, rule.min, rule.max, &v->number);
    case cgiFieldKindChoice: {
        const cgiFieldResultType r =
            cgiFieldChoice(rule.name, rule.choices, rule.choicesTotal, &v->integer);
        v->number = v->integer;
        if (r == cgiFieldValid) {
            v->text = rule.choices[v->integer];
            v->length = static_cast<int>(std::strlen(v->text));
        }
        return r;
    }
    case cgiFieldKindText: {
        const double hi = rule.max > 2147483647.0 ? 2147483647.0 : rule.max;
        return cgiFieldText(rule.name, static_cast<int>(rule.min), static_cast<int>(hi), &v->text,
                            &v->length);
    }
    case cgiFieldKindCheckbox: {
        const char *on = rule.choicesTotal > 0 ? rule.choices[0] : nullptr;
        const cgiFieldResultType r = cgiFieldCheckbox(rule.name, on, &v->integer);
        v->number = v->integer;
        return r;
    }
    }
    return cgiFieldMalformed; // a kind outside the type
}

} // namespace

int cgiFormCheck(const cgiFieldRule *rules, int count, cgiFieldValue *values,
                 cgiFieldProblem *problems)
{
    int failed = 0;
    for (int i = 0; i < count; i++) {
        const cgiFieldRule &rule = rules[i];
        cgiFieldValue *v = &values[i];
        setDefault(rule, v);
        v->result = cgiFieldValid;
        // A checkbox is always read: an unticked box sends nothing, so
        // absence is its value (0), not a reason for the default.
        if (rule.kind != cgiFieldKindCheckbox && !rule.required && !submittedWithValue(rule.name))
            continue;
        cgiFieldValue read = *v;
        read.text = "";
        read.length = 0;
        const cgiFieldResultType r = readField(rule, &read);
        if (r == cgiFieldValid) {
            read.given = 1;
            read.result = cgiFieldValid;
            *v = read;
            continue;
        }
        v->result = r;
        problems[failed].field = rule.name;
        problems[failed].reason = r;
        failed++;
    }
    return failed;
}
