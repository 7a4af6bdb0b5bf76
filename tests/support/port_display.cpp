// Test support of the port's tests: undoing the display start-up.
#include "tests/support/machine_fixture.h"

#include <cstdlib>

#include "gfx/gfx.h"
#include "port/headless/kv_headless.h"
#include "port/hostport.h"

namespace tavtest {

void ReleaseDisplay()
{
    TavGraphicsDeinit();
    for (uint8_t** p : {&GFX.FrameBuffer, &GFX.SubFrameBuffer, &GFX.MainDepth, &GFX.SubDepth}) {
        std::free(*p);
        *p = nullptr;
    }
    TavDeinitDisplay();
    KVHeadlessReset();
}

}  // namespace tavtest
