// The CPU-bound 65c816 loops that the main CPU's and the SA-1's benchmarks
// both run, so that their figures compare.
#pragma once

#include <cstdint>

namespace benchloops {

// At $8000: a 16-bit counting loop: memory read, add, store, index step,
// compare, branch (native mode, 16-bit registers).
inline constexpr uint8_t kLoop16[] = {
    0xA5, 0x10,        // loop: lda $10
    0x18,              //       clc
    0x69, 0x01, 0x00,  //       adc #$0001
    0x85, 0x10,        //       sta $10
    0xE8,              //       inx
    0xE0, 0x00, 0x10,  //       cpx #$1000
    0xD0, 0xF2,        //       bne loop
    0xA2, 0x00, 0x00,  //       ldx #$0000
    0x80, 0xED,        //       bra loop
};

// At $8000: the same shape with an 8-bit accumulator and index, plus a
// shift and an indexed store.
inline constexpr uint8_t kLoop8[] = {
    0xA5, 0x10,        // loop: lda $10
    0x0A,              //       asl a
    0x49, 0x5A,        //       eor #$5a
    0x9D, 0x00, 0x20,  //       sta $2000,x
    0xE8,              //       inx
    0xD0, 0xF5,        //       bne loop
    0xE6, 0x10,        //       inc $10
    0x80, 0xF1,        //       bra loop
};

// At $8000 and its subroutine at $9000: calls and returns, pushes and
// pulls, long addressing (16-bit registers).
inline constexpr uint8_t kCalls[] = {
    0x20, 0x00, 0x90,        // loop: jsr sub
    0xAF, 0x00, 0x00, 0x7E,  //       lda $7e0000
    0x48,                    //       pha
    0x68,                    //       pla
    0x80, 0xF5,              //       bra loop
};
inline constexpr uint8_t kCallsSub[] = {
    0x8F, 0x00, 0x00, 0x7E,  // sub:  sta $7e0000
    0x1A,                    //       inc a
    0x60,                    //       rts
};

}  // namespace benchloops
