// Seeds for the save-state fuzz target, from the writer and the older-format
// builder: make_corpus DIR writes the decompressed streams into DIR.
#include <cstdio>
#include <string>
#include <vector>

#include "coproc/sa1.h"
#include "core/globals.h"
#include "port/headless/kv_headless.h"
#include "port/hostport.h"
#include "tests/support/orig_state.h"
#include "tests/support/rom_image.h"
#include "tools/snapshot.h"

namespace {

bool WriteState(const std::string& path) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = Freeze(f);
    return fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: make_corpus DIR\n");
        return 1;
    }
    const std::string out = argv[1];
    tavtest::RomRecipe recipe;
    const std::string dir = tavtest::MakeTempDir();
    const std::string rom = dir + "/fuzz.sfc";
    tavtest::WriteBytes(rom, tavtest::BuildImage(recipe));
    static std::string arg0 = "make_corpus", arg1;
    arg1 = rom;
    static char* args[] = {arg0.data(), arg1.data(), nullptr};
    TavStartup(2, args);
    remove(rom.c_str());
    remove(dir.c_str());
    tav_headless_quiet = true;

    bool ok = WriteState(out + "/current-sound");
    Settings.HasSA1 = 1;  // the SA-1 group follows the sound group
    ok = WriteState(out + "/current-sa1") && ok;
    Settings.APUEnabled = 0;  // and then follows FIL directly
    ok = WriteState(out + "/current-sa1-silent") && ok;
    Settings.HasSA1 = 0;
    ok = WriteState(out + "/current-silent") && ok;
    for (int version : {2, 3, 4}) {
        tavtest::OrigState s;
        s.version = version;
        s.sound = version != 2;
        tavtest::WriteBytes(out + "/older-v" + std::to_string(version), s.Bytes());
    }
    printf("corpus written to %s\n", out.c_str());
    return ok ? 0 : 1;
}
