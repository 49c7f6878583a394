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

void setDefault(const cgiFieldSpec &spec, cgiFieldValue *v)
{
    v->given = 0;
    v->integer = static_cast<int>(spec.defaultValue);
    v->number = spec.defaultValue;
    v->text = "";
    v->length = 0;
    if (spec.kind == cgiFieldKindText && spec.defaultText) {
        v->text = spec.defaultText;
        v->length = static_cast<int>(std::strlen(spec.defaultText));
    } else if (spec.kind == cgiFieldKindChoice && v->integer >= 0 &&
               v->integer < spec.choicesTotal) {
        v->text = spec.choices[v->integer];
        v->length = static_cast<int>(std::strlen(v->text));
    }
}

// Reads the field with the reader of its kind into `v`.
cgiFieldResultType readField(const cgiFieldSpec &spec, cgiFieldValue *v)
{
    switch (spec.kind) {
    case cgiFieldKindInteger: {
        const double lo = spec.min < -2147483648.0 ? -2147483648.0 : spec.min;
        const double hi = spec.max > 2147483647.0 ? 2147483647.0 : spec.max;
        if (!(lo <= hi)) return cgiFieldTooLarge; // no integer fits the bounds
        // Bounds that are not whole take the whole numbers inside them.
        int min = static_cast<int>(lo);
        if (min < lo) min++;
        int max = static_cast<int>(hi);
        if (max > hi) max--;
        const cgiFieldResultType r = cgiFieldInteger(spec.name, min, max, &v->integer);
        v->number = v->integer;
        return r;
    }
    case cgiFieldKindNumber: return cgiFieldNumber(spec.name, spec.min, spec.max, &v->number);
    case cgiFieldKindChoice: {
        const cgiFieldResultType r =
            cgiFieldChoice(spec.name, spec.choices, spec.choicesTotal, &v->integer);
        v->number = v->integer;
        if (r == cgiFieldValid) {
            v->text = spec.choices[v->integer];
            v->length = static_cast<int>(std::strlen(v->text));
        }
        return r;
    }
    case cgiFieldKindText: {
        const double hi = spec.max > 2147483647.0 ? 2147483647.0 : spec.max;
        return cgiFieldText(spec.name, static_cast<int>(spec.min), static_cast<int>(hi), &v->text,
                            &v->length);
    }
    case cgiFieldKindCheckbox: {
        const char *on = spec.choicesTotal > 0 ? spec.choices[0] : nullptr;
        const cgiFieldResultType r = cgiFieldCheckbox(spec.name, on, &v->integer);
        v->number = v->integer;
        return r;
    }
    }
    return cgiFieldMalformed; // a kind outside the type
}

} // namespace

int cgiFormCheck(const cgiFieldSpec *specs, int count, cgiFieldValue *values,
                 cgiFieldProblem *problems)
{
    int failed = 0;
    for (int i = 0; i < count; i++) {
        const cgiFieldSpec &spec = specs[i];
        cgiFieldValue *v = &values[i];
        setDefault(spec, v);
        v->result = cgiFieldValid;
        // A checkbox is always read: an unticked box sends nothing, so
        // absence is its value (0), not a reason for the default.
        if (spec.kind != cgiFieldKindCheckbox && !spec.required && !submittedWithValue(spec.name))
            continue;
        cgiFieldValue read = *v;
        read.text = "";
        read.length = 0;
        const cgiFieldResultType r = readField(spec, &read);
        if (r == cgiFieldValid) {
            read.given = 1;
            read.result = cgiFieldValid;
            *v = read;
            continue;
        }
        v->result = r;
        problems[failed].field = spec.name;
        problems[failed].reason = r;
        failed++;
    }
    return failed;
}
