// CMixerVolume over the in-memory mixer: the cursor-key steps, range checks, the main window's
// keep-and-restore of both lines, missing lines, and the change notification path.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdlib>

#include "ui/MixerVolume.h"
#include "ui/mixer/FakeMixerBackend.h"

namespace {

// Each test makes its own, so no volume or call count carries over. `backend` has to stay the
// first member, because the initializers of the two lines call it. The shared line states let a
// test look behind the controller and change a line as another program would.
struct Mixer {
    std::shared_ptr<CFakeMixerBackend> backend = std::make_shared<CFakeMixerBackend>();
    std::shared_ptr<FakeMixerLineState> master = backend->AddLine("Master");
    std::shared_ptr<FakeMixerLineState> wave = backend->AddLine("PCM");
};

TEST(MixerVolume, CursorStepsOverTheFullRange) {
    struct Case {
        long start;
        bool up;
        long expected;
        long percent;
    };
    // Range 0..65535: step 655, one key press 3275, results on multiples of 3275.
    const Case cases[] = {
        {62225, true, 65500, 100},  // 62225 + 3275
        {65500, true, 65535, 100},  // 68775 clamped to the maximum
        {65535, true, 65535, 100},
        {32750, true, 36025, 55},
        {1000, true, 3275, 5},  // 4275 reduced to a multiple of 3275
        {36025, false, 32750, 50},
        {1000, false, 0, 0},  // below zero before the reduction ends at the minimum
        {0, false, 0, 0},
    };
    for (const Case& c : cases) {
        Mixer m;
        CMixerVolume wave(CMixerVolume::Variant::WaveOutput, m.backend);
        wave.SetVolume(c.start);
        const VolumeStepResult r = StepVolume(wave, c.up);
        // `changed` means that the key was handled, not that the volume differs: it is also true
        // for 65535 up and 0 down, where the value stays.
        EXPECT_TRUE(r.changed);
        EXPECT_EQ(r.volume, c.expected) << "from " << c.start << (c.up ? " up" : " down");
        EXPECT_EQ(wave.GetVolume(), c.expected);
        EXPECT_EQ(r.percent, c.percent) << "from " << c.start;
    }
    EXPECT_EQ(VolumeOsdText("Volume", 100), "Volume 100%");
}

TEST(MixerVolume, StepsNeedARangeOfAtLeast100) {
    Mixer m;
    // 99 / 100 is 0 in integer division, so there is no step to move by and the key press reports
    // no change.
    m.wave->maximum = 99;
    m.wave->volumes = {50, 50};
    CMixerVolume wave(CMixerVolume::Variant::WaveOutput, m.backend);
    EXPECT_FALSE(StepVolume(wave, true).changed);
    EXPECT_EQ(wave.GetVolume(), 50);
}

TEST(MixerVolume, SetVolumeOutsideTheRangeChangesNothing) {
    Mixer m;
    m.wave->minimum = 10;
    m.wave->maximum = 1000;
    m.wave->volumes = {500, 500};
    CMixerVolume wave(CMixerVolume::Variant::WaveOutput, m.backend);
    // 1001 and 9 are the first values outside 10..1000 on either side. The call count below shows
    // that they are refused before the backend is asked to write.
    for (long bad : {1001L, 65535L, 9L, -1L}) wave.SetVolume(bad);
    EXPECT_EQ(m.wave->setVolumeCalls, 0);
    EXPECT_EQ(wave.GetVolume(), 500);
    wave.SetVolume(1000);
    wave.SetVolume(10);
    EXPECT_EQ(m.wave->setVolumeCalls, 2);
    EXPECT_EQ(m.wave->volumes, (std::vector<long>{10, 10}));  // every channel
    EXPECT_EQ(wave.GetMin(), 10);
    EXPECT_EQ(wave.GetMax(), 1000);
    // Both ends count: 1000 - 10 + 1 = 991.
    EXPECT_EQ(wave.GetSteps(), 991);
}

TEST(MixerVolume, ClosingRestoresBothVolumesAndUnmutesBothLines) {
    Mixer m;
    m.master->volumes = {40000, 40000};
    m.wave->volumes = {30000, 30000};
    m.master->enabled = false;  // muted by the user before the viewer started
    {
        CMixerVolume master(CMixerVolume::Variant::MasterOutput, m.backend);
        CMixerVolume wave(CMixerVolume::Variant::WaveOutput, m.backend);
        // Constructing the keeper already acts on the lines: it remembers the volumes, unmutes the
        // master and raises it to the maximum. Both controllers must exist before it and outlive
        // it.
        CVolumeKeeper keeper(master, wave);
        EXPECT_TRUE(m.master->enabled);
        EXPECT_EQ(m.master->volumes.front(), 65535);  // held at the maximum
        EXPECT_EQ(keeper.RememberedWave(), 30000);

        wave.SetVolume(1000);  // the slider
        wave.Disable();        // the mute box
        EXPECT_FALSE(m.wave->enabled);
        // A key press on the muted line, so that Restore() has to undo changes from the slider,
        // the mute box and the keys together.
        StepVolume(wave, true);
        keeper.Restore();  // main window destruction
    }
    EXPECT_EQ(m.master->volumes, (std::vector<long>{40000, 40000}));
    EXPECT_EQ(m.wave->volumes, (std::vector<long>{30000, 30000}));
    // The master was muted before the viewer started and is audible afterwards; only the volumes
    // return to their earlier state.
    EXPECT_TRUE(m.master->enabled);
    EXPECT_TRUE(m.wave->enabled);
}

TEST(MixerVolume, NoMixerNoLineOrNoVolumeControlAnswersMinusOne) {
    Mixer m;
    // Two different ways to have no volume: here the line exists but has no volume control, while
    // the empty backend below has no line at all.
    m.master->hasVolume = false;
    auto empty = std::make_shared<CFakeMixerBackend>();
    CMixerVolume noLine(CMixerVolume::Variant::WaveOutput, empty);
    CMixerVolume noVolume(CMixerVolume::Variant::MasterOutput, m.backend);
    for (CMixerVolume* v : {&noLine, &noVolume}) {
        EXPECT_FALSE(v->IsAvailable());
        EXPECT_EQ(v->GetMin(), -1);
        EXPECT_EQ(v->GetMax(), -1);
        EXPECT_EQ(v->GetSteps(), -1);
        EXPECT_EQ(v->GetVolume(), -1);
        v->SetVolume(0);
        // -1 is tried because it equals the reported minimum and maximum, so a range comparison
        // alone would let it through.
        v->SetVolume(-1);
        EXPECT_FALSE(StepVolume(*v, true).changed);  // step 0: the keys do nothing
    }
    EXPECT_FALSE(noLine.IsOpened());
    // noLine is still alive here, so a controller that could not open its line is not registered
    // as the instance.
    EXPECT_EQ(CMixerVolume::Instance(CMixerVolume::Variant::WaveOutput), nullptr);
    // The keeper's restore on lines without volume changes nothing and breaks nothing.
    CVolumeKeeper keeper(noVolume, noLine);
    keeper.Restore();
    // Covers the SetVolume calls in the loop and the keeper's construction and restore: none of
    // them may reach a line without a volume control.
    EXPECT_EQ(m.master->setVolumeCalls, 0);
    // A line without a volume control can still be muted and unmuted.
    noVolume.Disable();
    EXPECT_FALSE(m.master->enabled);
}

TEST(MixerVolume, InstancePointerFollowsTheLiveController) {
    Mixer m;
    {
        // The instance pointers are kept per variant, so the two controllers do not replace each
        // other, and both are cleared when the scope ends.
        CMixerVolume master(CMixerVolume::Variant::MasterOutput, m.backend);
        CMixerVolume wave(CMixerVolume::Variant::WaveOutput, m.backend);
        EXPECT_EQ(CMixerVolume::Instance(CMixerVolume::Variant::MasterOutput), &master);
        EXPECT_EQ(CMixerVolume::Instance(CMixerVolume::Variant::WaveOutput), &wave);
        EXPECT_STREQ(CMixerVolume::WindowName(CMixerVolume::Variant::WaveOutput),
                     "Wave Output Volume Msg Wnd");
    }
    EXPECT_EQ(CMixerVolume::Instance(CMixerVolume::Variant::MasterOutput), nullptr);
    EXPECT_EQ(CMixerVolume::Instance(CMixerVolume::Variant::WaveOutput), nullptr);
}

struct CallbackLog {
    int calls = 0;
    long a = 0, b = 0;
    unsigned long user = 0;
};
// Global because the callback is a plain function pointer; the test resets it before use.
CallbackLog g_log;
void Record(long a, long b, unsigned long user) {
    ++g_log.calls;
    g_log.a = a;
    g_log.b = b;
    g_log.user = user;
}

TEST(MixerVolume, OutsideChangesReachTheCallbackThroughTheEventLoop) {
    int argc = 1;
    char name[] = "pages_mixer_test";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    Mixer m;
    CMixerVolume wave(CMixerVolume::Variant::WaveOutput, m.backend);
    g_log = {};
    // The events are processed while no callback is set, so this change is used up here and cannot
    // be delivered late to the callback registered below.
    m.wave->ExternalChange(1234);  // no callback registered yet: nothing is called
    QCoreApplication::processEvents();
    EXPECT_EQ(g_log.calls, 0);

    wave.SetCallback(&Record, 77);
    m.wave->ExternalChange(4321);
    QElapsedTimer t;
    t.start();
    while (g_log.calls == 0 && t.elapsed() < 5000) QCoreApplication::processEvents();
    // Exactly one call: the earlier change to 1234 must not arrive as a second one.
    EXPECT_EQ(g_log.calls, 1);
    EXPECT_EQ(g_log.a, 4321);
    EXPECT_EQ(g_log.b, 4321);
    // The number given to SetCallback comes back unchanged with each notification.
    EXPECT_EQ(g_log.user, 77u);
}

TEST(MixerVolume, AlsaBackendWithoutMixerIsTheNoMixerCase) {
    // The device name is read when the controller is constructed, so each pass sets the variable
    // first. The test relies on the machine having no card 97.
    for (const char* device : {"none", "hw:97"}) {
        setenv("VORNTV_MIXER_DEVICE", device, 1);
        CMixerVolume wave(CMixerVolume::Variant::WaveOutput);
        EXPECT_FALSE(wave.IsOpened()) << device;
        EXPECT_EQ(wave.GetVolume(), -1);
        // With no mixer open, these calls have to return without effect; reaching the end of the
        // loop is the check.
        wave.Enable();
        wave.SetVolume(10);
    }
    // The environment belongs to the whole process, so a leftover value would reach controllers
    // made later.
    unsetenv("VORNTV_MIXER_DEVICE");
}

}  // namespace
