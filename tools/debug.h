// Instruction traces and the interactive debugger.
#pragma once

#include <cstdio>

// "trace.log", opened by the -trace option; null while closed.
extern FILE* trace;
// "trace_sa1.log"; null while closed.
extern FILE* trace2;

void TavTrace();
void TavTraceMessage(const char* text);
void TavDoDebug();
