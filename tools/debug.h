// The 65c816 disassembler, the instruction traces of both processors and the
// interactive debugger with its hardware-use reports.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Room for one disassembled line, registers included.
constexpr size_t TAV_OPRINT_SIZE = 512;

// The sound CPU's disassembler owns the plain name TavMnemonics; the
// 65c816's tables live in their own namespace so both can be seen at once.
namespace cpu816 {
// Mnemonic of each opcode ("DB " for $42).
extern const char* const TavMnemonics[256];
// Operand format 0-25 of each opcode.
extern const int32_t AddrModes[256];
}  // namespace cpu816

// "trace.log", opened by the -trace option or the debugger; null while closed.
extern FILE* trace;
// "trace_sa1.log"; null while closed.
extern FILE* trace2;

// Writes the line of the instruction at bank:address and returns its length
// (1-4; 0 for an opcode without a format). The main CPU's reads go through its
// bus with their side effects but cost no time.
int TavOPrint(char (&line)[TAV_OPRINT_SIZE], uint8_t bank, uint16_t address);
int TavSA1OPrint(char (&line)[TAV_OPRINT_SIZE], uint8_t bank, uint16_t address);

// One line for the instruction at the processor's PC; nothing while the file
// is closed.
void TavTrace();
void TavSA1Trace();
// "*** BRK" and the like: into trace.log if open, else trace_sa1.log.
void TavTraceMessage(const char* text);
// Toggle the traces, opening or closing their files. A file that cannot be
// made leaves its trace off.
void Trace();
void TraceSA1();
// Opens a trace file by name in the current directory. One that cannot be
// made is said (what was to be traced, the file, the reason) and gives null.
FILE* TavOpenTraceFile(const char* name, const char* what, const char* mode = "wb");

// Where "d" and "u" go on from: zeroed when the debugger is entered; a zero
// bank and address mean the current PB:PC.
struct SDebugPositions {
    uint8_t DumpBank;
    uint16_t DumpAddress;
    uint8_t DisasmBank;
    uint16_t DisasmAddress;
};
extern SDebugPositions Debug;
// The help text, line by line, ended by a null entry.
extern const char* const HelpMessage[];

// The debugger: reads and runs commands while the stop bit is set.
void TavDoDebug();
// True once -debug was given: the host loop enters TavDoDebug on a stop.
extern bool TavDebugRequested;
// One command line (changed in place; at most 511 characters are looked at).
void ProcessDebugCommand(char* line);
void DPrint(const char* text);
// " #%d": 1 and the number, or -1.
int GetNumber(const char* text, uint16_t& number);
// " $%x:%x" after the first character: 1 with bank and address, or -1.
int GetStartAddress(const char* text, uint8_t& bank, uint16_t& address);

// The hardware-use reports of the W and w commands.
void WhatsMissing();
void WhatsUsed();
