// The mixer on one thread while another writes S-DSP registers, mutes and
// resets, or runs the sound CPU over the sample blocks the mixer reads. Built
// with -fsanitize=thread these show any unguarded access.
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "tests/support/sound_fixture.h"

namespace {

using namespace soundtest;

// A host stream on a thread of its own: mixes `frames` at a time, then waits
// as if the buffer were playing, until stopped; the first mix has happened
// when the constructor returns.
class StreamThread {
public:
    StreamThread(int frames, std::chrono::microseconds pause)
        : thread_([this, frames, pause] {
              std::vector<int16_t> buffer(static_cast<size_t>(frames));
              while (!stop_.load()) {
                  TavMixSamplesO(reinterpret_cast<uint8_t*>(buffer.data()), frames, 0);
                  mixes_++;
                  std::this_thread::sleep_for(pause);
              }
          })
    {
        while (mixes_.load() == 0)
            std::this_thread::yield();
    }
    ~StreamThread()
    {
        if (thread_.joinable())
            Stop();  // a failed assertion left early
    }
    // Stops the thread and gives the number of mixes it made.
    int Stop()
    {
        stop_ = true;
        thread_.join();
        return mixes_.load();
    }

private:
    std::atomic<bool> stop_{false};
    std::atomic<int> mixes_{0};
    std::thread thread_;
};

class SoundThreads : public SoundTest {};

TEST_F(SoundThreads, RegisterWritesDuringMix)
{
    PutConstantSample(0, 0x1000);
    PutBlock(0x1100, 0x84, 0x35);
    PutBlock(0x1109, 0x87, 0x53);
    PutDirectory(kDir, 1, 0x1100, 0x1100);
    for (int v = 0; v < 8; v++)
        SetupVoice(v, uint8_t(v & 1), uint16_t(0x0400 + v * 0x123), 50, 50, 0x8F, 0x4A, 0x00);
    WriteDSP(APU_EDL, 2);
    WriteDSP(APU_EON, 0x0F);
    WriteDSP(APU_FLG, 0x00);

    StreamThread stream(1024, std::chrono::microseconds(200));

    // The emulation side: the register traffic of a sound driver. The
    // register address at $F2 belongs to this thread, as in the machine.
    for (int round = 0; round < 10000; round++) {
        const int v = round & 7;
        WriteDSP(APU_KON, uint8_t(1 << v));
        SetPitch(v, uint16_t(0x0200 + (round * 37 & 0x1FFF)));
        WriteDSP(VoiceReg(v, APU_VOL_LEFT), uint8_t(round));
        WriteDSP(VoiceReg(v, APU_GAIN), uint8_t(0x80 | (round & 0x7F)));
        WriteDSP(VoiceReg(v, APU_ADSR1), uint8_t(round * 3));
        WriteDSP(APU_PMON, uint8_t(round * 5));
        WriteDSP(APU_NON, uint8_t(round & 0x10));
        WriteDSP(APU_EON, uint8_t(round * 7));
        WriteDSP(APU_EDL, uint8_t(round & 3));
        WriteDSP(VoiceReg(v, APU_C0), uint8_t(round * 11));
        WriteDSP(APU_KOFF, uint8_t(1 << ((v + 3) & 7)));
        ReadDSP(APU_ENDX);
        ReadDSP(VoiceReg(v, APU_ENVX));
        if (round % 97 == 0)
            WriteDSP(APU_FLG, 0x80);  // soft reset
        if (round % 89 == 0)
            WriteDSP(APU_FLG, 0x00);
        if (round % 53 == 0) {
            TavSetSoundMute(true);
            TavFixSoundAfterSnapshotLoad();
            TavSetSoundMute(false);
        }
        if (round % 61 == 0) {
            TavResetSound(true);
            TavSetEchoEnable(0);
            TavSetSoundMute(false);
        }
        std::this_thread::yield();
    }
    EXPECT_GE(stream.Stop(), 2);
}

// The sound CPU rewrites the blocks and the directory of the voices being
// mixed, writes a voice register through $F2/$F3, uses the stack, and the
// machine resets the sound unit now and then, all while the stream mixes.
TEST_F(SoundThreads, SoundCpuAndResetDuringMix)
{
    // loop: MOV !$1100+X,A ; INC X ; PUSH A ; POP A ; INC A ;
    //       MOV $F2,#$00 ; MOV $F3,A ; BRA loop
    const uint8_t program[] = {0xCD, 0x00, 0xE8, 0x35, 0xD5, 0x00, 0x11, 0x3D, 0x2D,
                               0xAE, 0xBC, 0x8F, 0x00, 0xF2, 0xC4, 0xF3, 0x2F, 0xF2};
    auto setUp = [&] {
        PutConstantSample(0, 0x1000);
        PutBlock(0x1100, 0x84, 0x35);
        PutBlock(0x1109, 0x87, 0x53);
        PutDirectory(kDir, 1, 0x1100, 0x1109);
        std::memcpy(IAPU.RAM + 0x0400, program, sizeof program);
        WriteDSP(APU_DIR, kDir);
        WriteDSP(APU_MVOL_LEFT, 127);
        WriteDSP(APU_MVOL_RIGHT, 127);
        for (int v = 0; v < 8; v++)
            SetupVoice(v, uint8_t(v & 1), uint16_t(0x1000 + v * 0x321), 50, 50, 0x8F, 0xE0, 0);
        WriteDSP(APU_FLG, 0x00);
        WriteDSP(APU_KON, 0xFF);
        IAPU.PC = 0x0400;
        IAPU.Running = 1;
        TavSetSoundMute(false);
    };
    setUp();

    StreamThread stream(512, std::chrono::microseconds(100));
    for (int round = 0; round < 4000; round++) {
        TavAPUCatchUp(APU.Clock + 400);
        TavAPUSetByte(0x09, 0x0206);  // the loop address, rewritten as it is
        TavAPUSetByte(0x11, 0x0207);
        if (round % 16 == 0)
            WriteDSP(APU_KON, uint8_t(1 << (round >> 4 & 7)));
        if (round % 500 == 499) {
            TavResetAPU();
            setUp();
        }
        std::this_thread::yield();
    }
    EXPECT_GE(stream.Stop(), 2);
}

}  // namespace
