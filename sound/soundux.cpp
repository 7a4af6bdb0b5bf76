// Sound output lifecycle: the voice bank and output records, opening the output, and the rate and voice mask.
#include "sound/soundux.h"

#include "core/host.h"
#include "sound/soundux_internal.h"

using namespace soundux;

SVoiceBank SoundData;
SSoundOutput so;

namespace soundux {

std::mutex SoundLock;

}  // namespace soundux

bool TavInitSound(int mode, bool stereo, int buffer_size)
{
    bool opened;
    {
        std::lock_guard<std::mutex> hold(SoundLock);
        so.device = -1;
        so.voice_mask = 255;
        so.playback_rate = 0;
        so.buffer_size = 0;
        so.stereo = stereo ? 1 : 0;
        so.sixteen_bit = Settings.SixteenBitSound;
        so.encoded = 0;
        for (Channel& ch : SoundData.voices)
            if (!ch.echo_acc)
                ch.echo_acc = DummyEchoBuffer;
        ResetSound();
        if ((mode & 7) == 0)
            return true;
        so.mute = 1;
        // The host's open starts the stream and then rewrites the whole of
        // `so`; holding the lock keeps the first callbacks waiting until the
        // record is complete. The open itself never waits for a callback.
        opened = TavOpenSoundDevice(mode, stereo, buffer_size);
    }
    if (!opened) {
        TavMessage(4, 4, "Sound device open failed");
        return false;
    }
    return true;
}

void TavResetSound(bool)
{
    std::lock_guard<std::mutex> hold(SoundLock);
    ResetSound();
}

void TavSetPlaybackRate(uint32_t rate)
{
    std::lock_guard<std::mutex> hold(SoundLock);
    so.playback_rate = rate;
    TavSetEchoDelay(DSP()[APU_EDL] & 15);
    for (int i = 0; i < 8; i++)
        TavSetSoundFrequency(i, int(SoundData.voices[i].pitch_hz));
}

void TavSetSoundControl(int mask)
{
    std::lock_guard<std::mutex> hold(SoundLock);
    so.voice_mask = mask;
}
