// Test support: the fixture of the sound tests, a reset sound unit (see
// sound_unit.h) over the default settings, which it gives back afterwards.
#pragma once

#include <gtest/gtest.h>

#include "tests/support/machine_fixture.h"
#include "tests/support/sound_unit.h"

namespace soundtest {

class SoundTest : public ::testing::Test {
protected:
    // Some tests call SetUp again for a fresh unit; the settings found at the
    // first call are the ones given back.
    void SetUp() override
    {
        if (!saved_) {
            settings_ = Settings;
            saved_ = true;
        }
        tavtest::DefaultSettings();
        ASSERT_TRUE(ResetSoundUnit());
    }

    void TearDown() override
    {
        TavSetSoundMute(true);
        if (saved_)
            Settings = settings_;
    }

    Channel& Voice(int v) { return SoundData.voices[v]; }

private:
    SRunConfig settings_{};
    bool saved_ = false;
};

}  // namespace soundtest
