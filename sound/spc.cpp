// BRR block decoder in the register-shift form. Nothing calls it; the mixer
// uses DecodeBlock. Each nibble sits in the top of a 16-bit word and is
// shifted down arithmetically, so ranges 13-15 shift by 15, 14 and 13.
#include <cstdint>

#include "sound/soundux.h"

void DecodeBlockAsm(const int8_t* block, int16_t* out, int32_t* history0, int32_t* history1)
{
    const uint8_t header = uint8_t(block[0]);
    const int shift = uint8_t(0xCF - header) >> 4;
    const int filter = (header >> 2) & 3;
    // Results wrap in 32 bits as the register arithmetic does.
    int32_t p0 = *history0;
    int32_t p1 = int16_t(*history1);
    for (int i = 1; i <= 8; i++) {
        const uint8_t byte = uint8_t(block[i]);
        for (int nib = 0; nib < 2; nib++) {
            const int16_t word = int16_t(uint16_t((nib == 0 ? byte >> 4 : byte & 15) << 12));
            const int64_t n = word >> shift;
            const int64_t q0 = p0, q1 = p1, s0 = int16_t(p0);
            int64_t r;
            switch (filter) {
            case 0: r = n; break;
            case 1: r = n + s0 - (s0 >> 4); break;
            case 2: r = n + 2 * q0 - (q0 >> 5) - int16_t((q0 >> 5) << 1) - q1 + (q1 >> 4); break;
            default: r = n + 2 * q0 - (q0 >> 3) - (q0 >> 4) - (s0 >> 6) - q1 + (q1 >> 3) + (q1 >> 4); break;
            }
            const int32_t result = int32_t(uint32_t(uint64_t(r)));
            *out++ = int16_t(result);
            p1 = int16_t(p0);
            p0 = filter == 0 ? int16_t(result) : result;
        }
    }
    *history0 = p0;
    *history1 = p1;
}
