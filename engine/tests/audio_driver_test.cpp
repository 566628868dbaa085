// When the audio driver SDL chose cannot open a device, the others are
// tried in turn before sound stays off, and the log says which opened.
#include "tamu.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using names = std::vector<std::string>;

TEST(AudioDrivers, WhichAreTriedAfterOneFails) {
    const names linux_drivers = {"pipewire", "pulseaudio", "alsa", "jack", "sndio", "dsp", "disk", "dummy"};
    const names windows_drivers = {"wasapi", "directsound", "winmm", "disk", "dummy"};
    struct Case {
        const char *what;
        const char *named;   // SDL_AUDIODRIVER, or null
        const names &offered;
        const char *failed;
        names tried;
    } cases[] = {
        // The rest of what SDL offers, in its order, without the drivers
        // that play nowhere (dummy) or into a file (disk).
        {"Windows", nullptr, windows_drivers, "wasapi", {"directsound", "winmm"}},
        {"Linux", nullptr, linux_drivers, "pulseaudio", {"pipewire", "alsa", "jack", "sndio", "dsp"}},
        {"the last one", nullptr, windows_drivers, "winmm", {"wasapi", "directsound"}},
        {"letter case", nullptr, windows_drivers, "WASAPI", {"directsound", "winmm"}},
        // Named drivers: only those, in the order given, after the one that
        // failed, and only those SDL has.
        {"named", "disk,dummy", linux_drivers, "disk", {"dummy"}},
        {"named, one", "wasapi", windows_drivers, "wasapi", {}},
        {"named, unknown", "winmm,nosuch,dummy", windows_drivers, "winmm", {"dummy"}},
        {"named, earlier ones", "alsa,pulseaudio,dsp", linux_drivers, "pulseaudio", {"dsp"}},
        {"named, empty", "", windows_drivers, "wasapi", {"directsound", "winmm"}},
        {"nothing offered", nullptr, {}, "wasapi", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(tamu_audio_driver_fallbacks(c.named, c.offered, c.failed), c.tried);
    }
}

// Through SDL: the disk driver cannot create its file, so the named dummy
// driver after it plays instead.
TEST(AudioDrivers, TheNextDriverPlaysWhenTheFirstCannotOpen) {
    const std::string log_path = test_home() + "/driver-log.txt";
    tamu_state.log = tamu_platform_fopen(log_path.c_str(), "wb");
    cconfig.mix_buffer_size = 1024;
    setenv("SDL_AUDIODRIVER", "disk,dummy", 1);
    setenv("SDL_DISKAUDIOFILE", (test_home() + "/no/such/folder/out.raw").c_str(), 1);
    int result = tamu_sound_init_plat(TAMU_SOUND_AUDIO);
    std::fclose(tamu_state.log);
    tamu_state.log = nullptr;
    const std::string log = read_file(log_path);
    EXPECT_EQ(result, 0) << log;
    tamu_audio_device_info info;
    tamu_get_audio_device_info(&info);
    EXPECT_EQ(info.open, 1);
    EXPECT_NE(log.find("audio driver disk could not open a device: "), std::string::npos) << log;
    EXPECT_NE(log.find("trying audio driver dummy\n"), std::string::npos) << log;
    EXPECT_NE(log.find("audio driver dummy opened\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Current audio driver: dummy\n"), std::string::npos) << log;
}

// Starts sound with the driver and the variable set as given: what it
// returned, what it wrote on standard error, and the log it wrote.
struct sound_start {
    int result;
    std::string said, log;
};
sound_start start_sound(const char *log_name, const char *driver, const char *variable, const std::string &value) {
    const std::string log_path = test_home() + "/" + log_name;
    tamu_state.log = tamu_platform_fopen(log_path.c_str(), "wb");
    cconfig.mix_buffer_size = 1024;
    setenv("SDL_AUDIODRIVER", driver, 1);
    setenv(variable, value.c_str(), 1);
    ::testing::internal::CaptureStderr();
    sound_start started;
    started.result = tamu_sound_init_plat(TAMU_SOUND_AUDIO);
    started.said = ::testing::internal::GetCapturedStderr();
    std::fclose(tamu_state.log);
    tamu_state.log = nullptr;
    started.log = read_file(log_path);
    return started;
}

// No driver can open a device (the one named cannot create its file):
// sound is off, said as -1, and the mixer runs all the same on the dummy
// driver, so that sound effects end in time.
TEST(AudioDrivers, WithNoDeviceTheMixerRunsOnTheDummyDriver) {
    tamu_audio_device_info info;
    tamu_get_audio_device_info(&info);
    if (info.open) GTEST_SKIP() << "a device was opened earlier in this process";
    auto [result, said, log] =
        start_sound("no-device-log.txt", "disk", "SDL_DISKAUDIOFILE", test_home() + "/no/such/folder/out.raw");
    EXPECT_EQ(result, -1) << log;
    EXPECT_EQ(said, "");
    tamu_get_audio_device_info(&info);
    EXPECT_EQ(info.open, 1);
    EXPECT_EQ(info.no_sound_device, 1);
    EXPECT_EQ(tamu_state.mixer_running, 1);
    EXPECT_NE(log.find("no sound device: the mixer runs on the dummy driver"), std::string::npos) << log;
    EXPECT_NE(log.find("Current audio driver: dummy\n"), std::string::npos) << log;
    int before = info.callbacks;
    for (int i = 0; i < 300 && info.callbacks < before + 2; i++) {
        SDL_Delay(10);
        tamu_get_audio_device_info(&info);
    }
    EXPECT_GE(info.callbacks, before + 2);
    // Asked again, it stays so.
    EXPECT_EQ(tamu_sound_init_plat(TAMU_SOUND_AUDIO), -1);
}

#ifndef _WIN32
// A sound library that writes its complaints on standard error (ALSA,
// made to fail by a configuration file that is not there): they reach the
// log, and standard error stays empty.
TEST(AudioDrivers, WhatASoundLibrarySaysGoesToTheLog) {
    tamu_audio_device_info info;
    tamu_get_audio_device_info(&info);
    if (info.open) GTEST_SKIP() << "a device was opened earlier in this process";
    auto [result, said, log] =
        start_sound("alsa-log.txt", "alsa", "ALSA_CONFIG_PATH", test_home() + "/no/such/alsa.conf");
    EXPECT_EQ(result, -1) << log;
    EXPECT_EQ(said, "");
    if (log.find("SDL_INIT_AUDIO failed") != std::string::npos) GTEST_SKIP() << "no ALSA here: " << log;
    EXPECT_NE(log.find("system: ALSA lib "), std::string::npos) << log;
}
#endif

}  // namespace

