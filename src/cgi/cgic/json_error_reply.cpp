// json_error_reply.cpp - the whole reply of a request that failed: its
// status, and the fields that failed with the reason of each, as JSON.
#include "runtime.h"

cgiJsonResultType cgiJsonErrorReply(int status, const char *statusMessage,
                                    const cgiFieldProblem *problems, int count)
{
    cgiHeaderStatusLine(status, statusMessage);
    cgiJson json;
    cgiJsonStart(&json);
    cgiJsonObject(&json, nullptr);
    cgiJsonBoolean(&json, "success", 0);
    cgiJsonString(&json, "message", statusMessage ? statusMessage : "");
    cgiJsonArray(&json, "errors");
    for (int i = 0; i < count; i++) {
        cgiJsonObject(&json, nullptr);
        cgiJsonString(&json, "field", problems[i].field);
        cgiJsonString(&json, "reason", cgiFieldReason(problems[i].reason));
        cgiJsonEnd(&json);
    }
    return cgiJsonFinish(&json);
}
