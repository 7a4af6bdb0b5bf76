// Seeds for the save-state fuzz target, from the writer and the older-format
// builder: make_corpus DIR writes the decompressed streams into DIR.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <algorithm>
#include <string>
#include <vector>

#include "coproc/sa1.h"
#include "core/globals.h"
#include "port/headless/kv_headless.h"
#include "port/hostport.h"
#include "fuzz/fuzz_cartridge.h"
#include "tests/support/orig_state.h"
#include "tests/support/rom_image.h"
#include "tools/snapshot.h"

namespace {

std::vector<uint8_t> FreezeBytes()
{
    char* data = nullptr;
    size_t size = 0;
    FILE* f = open_memstream(&data, &size);
    if (!f)
        return {};
    const bool ok = Freeze(f);
    fclose(f);
    std::vector<uint8_t> out(data, data + size);
    free(data);
    return ok ? out : std::vector<uint8_t>{};
}

// The same stream with every memory block cut to its first bytes (a short raw
// block loads partly), so that mutations land on the structured blocks.
std::vector<uint8_t> Compact(const std::vector<uint8_t>& in)
{
    static const char* const raw[] = {"VRA", "RAM", "SRA", "FIL", "ARA"};
    std::vector<uint8_t> out(in.begin(), in.begin() + 14);
    for (size_t at = 14; at + 11 <= in.size();) {
        const std::string name(in.begin() + long(at), in.begin() + long(at) + 3);
        const size_t length = std::stoul(std::string(in.begin() + long(at) + 4, in.begin() + long(at) + 10));
        std::vector<uint8_t> data(in.begin() + long(at) + 11, in.begin() + long(std::min(in.size(), at + 11 + length)));
        for (const char* r : raw)
            if (name == r)
                data.resize(32);
        tavtest::AppendBlock(out, name, data);
        at += 11 + length;
    }
    return out;
}

bool WriteState(const std::string& path)
{
    const std::vector<uint8_t> bytes = FreezeBytes();
    if (bytes.empty())
        return false;
    return tavtest::WriteBytes(path, bytes) && tavtest::WriteBytes(path + "-compact", Compact(bytes));
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2 && argc != 3) {
        fprintf(stderr, "usage: make_corpus DIR [plain|sa1|superfx]\n");
        return 1;
    }
    const std::string out = argv[1];
    std::error_code made;
    std::filesystem::create_directories(out, made);
    tavtest::StartFuzzMachine("make_corpus", argc == 3 ? argv[2] : "sa1");
    tav_headless_quiet = true;

    // With and without the SA-1 group, which follows the sound group or,
    // without one, FIL.
    const uint8_t sa1 = Settings.HasSA1;
    bool ok = true;
    for (uint8_t sound : {1, 0})
        for (uint8_t group : {0, 1}) {
            Settings.APUEnabled = sound;
            Settings.HasSA1 = group;
            ok = WriteState(out + "/current" + (sound ? "-sound" : "-silent") + (group ? "-sa1" : "")) && ok;
        }
    Settings.HasSA1 = sa1;
    for (int version : {2, 3, 4}) {
        tavtest::OrigState s;
        s.version = version;
        s.sound = version != 2;
        ok = tavtest::WriteBytes(out + "/older-v" + std::to_string(version), s.Bytes()) && ok;
        for (auto* memory : {&s.vram, &s.ram, &s.sram, &s.fil, &s.aram})
            memory->resize(32);
        ok = tavtest::WriteBytes(out + "/older-v" + std::to_string(version) + "-compact", s.Bytes()) && ok;
    }
    if (!ok) {
        fprintf(stderr, "make_corpus: cannot write the corpus into %s\n", out.c_str());
        return 1;
    }
    printf("corpus written to %s\n", out.c_str());
    return 0;
}
