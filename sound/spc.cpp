// BRR block decoder in the register-shift form; kept for reference, nothing calls it.
#include "sound/soundux.h"

void DecodeBlockAsm(const int8_t*, int16_t*, int32_t*, int32_t*) {}
