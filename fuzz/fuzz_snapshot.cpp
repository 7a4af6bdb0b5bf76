// libFuzzer target over both save-state readers: the input is the
// decompressed stream, offered to the older format first and then to the
// current one, as TavUnfreezeGame does; a state that loads then runs one
// frame and one mix, so what it left in the records is used. The machine
// runs a cartridge of the kind TAVRIX_FUZZ_CART names (plain, sa1 or
// superfx; sa1 by default), so that the coprocessor groups load too.
//
// It works in the directory it is started in, as libFuzzer expects of a
// target (relative corpus folders, -artifact_prefix, -jobs and -fork), so it
// must write nothing there: a state cannot switch on a trace that opens a
// file, and one that would is a finding.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "core/cpuexec.h"
#include "port/headless/kv_headless.h"
#include "port/hostport.h"
#include "sound/apu.h"
#include "sound/soundux.h"
#include "fuzz/fuzz_cartridge.h"
#include "tests/support/rom_image.h"
#include "tools/debug.h"
#include "tools/snaporig.h"
#include "tools/snapshot.h"

namespace {

void StartMachine()
{
    const char* kind = getenv("TAVRIX_FUZZ_CART");
    tavtest::StartFuzzMachine("tavrix-fuzz", kind ? kind : "sa1");
    tav_headless_quiet = true;
}

// The session opened no trace, so any trace file open now, or a sound-CPU
// trace bit that would open one, came from the state.
void ExpectNoTraceFile(const char* when)
{
    if (trace || trace2 || SoundTracing || (APU.DebugFlags & APU_DEBUG_TRACE)) {
        fprintf(stderr, "tavrix-fuzz: a trace %s\n", when);
        abort();
    }
}

int Read(const uint8_t* data, size_t size, int (*reader)(FILE*))
{
    // fmemopen refuses an empty buffer; a temporary file stands in for it.
    FILE* f = size ? fmemopen(const_cast<uint8_t*>(data), size, "rb") : tmpfile();
    if (!f)
        return -1;
    const int rc = reader(f);
    fclose(f);
    return rc;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool started = (StartMachine(), true);
    (void)started;
    tav_headless_messages.clear();
    const bool loaded = Read(data, size, ReadOrigSnapshot) == 1 || Read(data, size, Unfreeze) == 1;
    if (loaded) {
        ExpectNoTraceFile("switched on by a loaded state");
        TavMainLoop();
        int16_t mix[1024];
        TavMixSamples(reinterpret_cast<uint8_t*>(mix), 1024);
        ExpectNoTraceFile("file opened by a frame after a load");
    }
    return 0;
}
