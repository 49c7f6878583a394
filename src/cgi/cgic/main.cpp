// main.cpp - the process entry of every page built on the runtime. Kept
// apart so that the runtime can be linked into programs with a main of
// their own (the tests).
#include "runtime.h"

// The environment comes as main's argument rather than through environ:
// one symbol fewer for the dynamic loader to look up at every start.
int main(int, char **, char **envp)
{
    return cgiRequestMain(envp);
}
