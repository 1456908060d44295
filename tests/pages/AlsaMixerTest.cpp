// The ALSA backend of CMixerVolume against the project's software control plugin ("vornmix",
// enabled through ALSA_CONFIG_PATH as the default card): ranges, volumes on every channel,
// mute switches, keep-and-restore, and an outside change arriving through the poll
// descriptors. A plain snd_mixer handle in the test plays the other program.
#include <gtest/gtest.h>

#include <alsa/asoundlib.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>

#include "ui/MixerVolume.h"

namespace {

// Another program's view of the card.
class COtherProgram {
public:
    // Opens a mixer handle of its own on the default card, separate from the one CMixerVolume
    // uses. Any failing step leaves m_mixer null, so a test must assert Ok() before it calls the
    // other methods, which use the handle unchecked.
    COtherProgram() {
        if (snd_mixer_open(&m_mixer, 0) < 0) return;
        // The order matters: attach the card, register the simple element class, then load the
        // elements. The chain stops at the first failure. Setting the pointer to null after
        // closing keeps the destructor from closing the handle twice.
        if (snd_mixer_attach(m_mixer, "default") < 0 ||
            snd_mixer_selem_register(m_mixer, nullptr, nullptr) < 0 ||
            snd_mixer_load(m_mixer) < 0) {
            snd_mixer_close(m_mixer);
            m_mixer = nullptr;
        }
    }
    ~COtherProgram() {
        if (m_mixer) snd_mixer_close(m_mixer);
    }
    bool Ok() const { return m_mixer != nullptr; }
    // Pending events are handled first because a mixer handle caches element values; without this,
    // a write made through CMixerVolume's handle could be read back here as the old value. The id
    // is stack memory that lasts until return, while the element found belongs to the mixer.
    snd_mixer_elem_t* Elem(const char* name) {
        snd_mixer_handle_events(m_mixer);
        snd_mixer_selem_id_t* sid;
        snd_mixer_selem_id_alloca(&sid);
        snd_mixer_selem_id_set_name(sid, name);
        return snd_mixer_find_selem(m_mixer, sid);
    }
    long Volume(const char* name, snd_mixer_selem_channel_id_t ch = SND_MIXER_SCHN_FRONT_LEFT) {
        // Starts at -1, outside the card's range of 0 to 65535, so a failed read cannot pass for a
        // real volume.
        long v = -1;
        snd_mixer_selem_get_playback_volume(Elem(name), ch, &v);
        return v;
    }
    int Switch(const char* name) {
        int on = -1;
        snd_mixer_selem_get_playback_switch(Elem(name), SND_MIXER_SCHN_FRONT_LEFT, &on);
        return on;
    }
    // Writes every playback channel; `on` is 1 for audible and 0 for muted.
    void Set(const char* name, long volume, int on) {
        snd_mixer_selem_set_playback_volume_all(Elem(name), volume);
        snd_mixer_selem_set_playback_switch_all(Elem(name), on);
    }

private:
    snd_mixer_t* m_mixer = nullptr;
};

TEST(AlsaMixer, LinesVolumesAndSwitchesThroughTheRealBackend) {
    COtherProgram other;
    ASSERT_TRUE(other.Ok());
    // The two lines get different volumes so that a mixed-up variant shows: a master controller
    // reading PCM would answer 30000, not 40000.
    other.Set("Master", 40000, 1);
    other.Set("PCM", 30000, 1);

    CMixerVolume master(CMixerVolume::Variant::MasterOutput);
    CMixerVolume wave(CMixerVolume::Variant::WaveOutput);
    ASSERT_TRUE(master.IsAvailable());
    ASSERT_TRUE(wave.IsAvailable());
    EXPECT_EQ(wave.GetMin(), 0);
    EXPECT_EQ(wave.GetMax(), 65535);
    EXPECT_EQ(wave.GetVolume(), 30000);
    EXPECT_EQ(master.GetVolume(), 40000);

    // Written through the backend and read back through the other handle, so the value must really
    // have reached the card, on both channels.
    wave.SetVolume(12345);
    EXPECT_EQ(other.Volume("PCM", SND_MIXER_SCHN_FRONT_LEFT), 12345);
    EXPECT_EQ(other.Volume("PCM", SND_MIXER_SCHN_FRONT_RIGHT), 12345);
    wave.SetVolume(65536);  // above the maximum: nothing
    EXPECT_EQ(other.Volume("PCM"), 12345);

    wave.Disable();
    EXPECT_EQ(other.Switch("PCM"), 0);
    wave.Enable();
    EXPECT_EQ(other.Switch("PCM"), 1);

    // The step is 65535 / 100 = 655 and a key press is five steps, 3275. 12345 + 3275 = 15620,
    // which is reduced to 4 * 3275 = 13100.
    const VolumeStepResult r = StepVolume(wave, true);  // 12345 + 3275 -> 13100
    EXPECT_EQ(r.volume, 13100);
    EXPECT_EQ(other.Volume("PCM"), 13100);
}

TEST(AlsaMixer, ClosingTheMainWindowRestoresAndUnmutesBothLines) {
    COtherProgram other;
    ASSERT_TRUE(other.Ok());
    other.Set("Master", 20000, 0);
    other.Set("PCM", 25000, 1);
    {
        // The inner scope ends the keeper and both controllers before the final checks, so those
        // see what is left on the card once the viewer's objects are gone.
        CMixerVolume master(CMixerVolume::Variant::MasterOutput);
        CMixerVolume wave(CMixerVolume::Variant::WaveOutput);
        CVolumeKeeper keeper(master, wave);
        EXPECT_EQ(other.Volume("Master"), 65535);
        EXPECT_EQ(other.Switch("Master"), 1);
        wave.SetVolume(500);
        wave.Disable();
        keeper.Restore();
    }
    EXPECT_EQ(other.Volume("Master"), 20000);
    EXPECT_EQ(other.Volume("PCM"), 25000);
    // Master was muted at the start and still ends switched on: the volumes return to their
    // remembered values, the mute state does not.
    EXPECT_EQ(other.Switch("Master"), 1);
    EXPECT_EQ(other.Switch("PCM"), 1);
}

// The callback is a plain function pointer and cannot capture, so its results go to globals. -1 is
// no possible volume.
long g_seen = -1;
int g_calls = 0;
void Seen(long v, long, unsigned long) {
    g_seen = v;
    ++g_calls;
}

TEST(AlsaMixer, AnotherProgramsChangeReachesTheCallback) {
    // QCoreApplication keeps references to argc and argv, so both are declared before it and
    // outlive it.
    int argc = 1;
    char name[] = "pages_alsa_mixer_test";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    COtherProgram other;
    ASSERT_TRUE(other.Ok());
    other.Set("PCM", 1000, 1);
    CMixerVolume wave(CMixerVolume::Variant::WaveOutput);
    wave.SetCallback(&Seen, 5);
    g_calls = 0;
    other.Set("PCM", 54321, 1);
    QElapsedTimer t;
    t.start();
    // Waits for the value, not for the first call, since one Set writes volume and switch and may
    // cause several notifications. The five-second limit turns a lost change into a failure
    // instead of a hang.
    while (g_seen != 54321 && t.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(g_seen, 54321);
    EXPECT_GE(g_calls, 1);
}

}  // namespace

int main(int argc, char** argv) {
    // The plugin as the default card, before alsa-lib reads any configuration.
    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::fprintf(stderr, "cannot make a temporary folder: %s\n", qPrintable(dir.errorString()));
        return 1;
    }
    const std::string conf = dir.path().toStdString() + "/asound.conf";
    {
        // The block closes the stream, so the whole file is on disk before alsa-lib opens it.
        std::ofstream out(conf);
        out << "ctl_type.vornmix { lib \"" VORN_MIXER_PLUGIN "\" }\n"
            << "ctl.!default { type vornmix }\n";
    }
    setenv("ALSA_CONFIG_PATH", conf.c_str(), 1);
    // An inherited device setting could lead the controllers away from the plugin card.
    unsetenv("VORNTV_MIXER_DEVICE");
    ::testing::InitGoogleTest(&argc, argv);
    // `dir` is destroyed only after the tests have run; the configuration must exist until then.
    return RUN_ALL_TESTS();
}
