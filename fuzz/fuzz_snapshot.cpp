// libFuzzer target over both save-state readers: the input is the
// decompressed stream, offered to the older format first and then to the
// current one, as TavUnfreezeGame does; a state that loads then runs one
// frame and one mix, so what it left in the records is used. The machine
// runs a cartridge of the kind TAVRIX_FUZZ_CART names (plain, sa1 or
// superfx; sa1 by default), so that the coprocessor groups load too.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/cpuexec.h"
#include "port/headless/kv_headless.h"
#include "port/hostport.h"
#include "sound/soundux.h"
#include "fuzz/fuzz_cartridge.h"
#include "tests/support/rom_image.h"
#include "tools/snaporig.h"
#include "tools/snapshot.h"

namespace {

void StartMachine()
{
    const char* kind = getenv("TAVRIX_FUZZ_CART");
    const std::string dir = tavtest::StartFuzzMachine("tavrix-fuzz", kind ? kind : "sa1");
    // What a state makes the machine write (traces) stays out of the checkout.
    if (chdir(dir.c_str()) != 0)
        abort();
    static std::string work;
    work = dir;
    atexit([] { std::filesystem::remove_all(work); });
    tav_headless_quiet = true;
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
        TavMainLoop();
        int16_t mix[1024];
        TavMixSamples(reinterpret_cast<uint8_t*>(mix), 1024);
    }
    return 0;
}
