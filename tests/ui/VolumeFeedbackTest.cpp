// The volume controls of the main window follow the mixer: without a mixer line (the volume
// answers -1) the slider and the mute box are disabled with a tool tip saying so, a line that
// appears later brings them back, and a sound server's plugin that offers only "Master" is
// driven by the slider. The real ALSA backend is tried with no mixer at all
// (VORNTV_MIXER_DEVICE=none) and with the project's software control plugin as the default.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QSlider>
#include <QTemporaryDir>
#include <cstdlib>
#include <fstream>

#include "tests/ui/UiTestEnv.h"
#include "ui/MixerVolume.h"

using namespace uitest;

namespace {

QCheckBox* MuteBox(CMainDlg& dlg) {
    return dlg.findChild<QCheckBox*>(QString::number(CMainDlg::IDC_MUTE));
}

// Both controls usable, or both disabled with the tool tip.
void ExpectControls(CMainDlg& dlg, bool usable) {
    for (QWidget* w :
         {static_cast<QWidget*>(dlg.VolumeSlider()), static_cast<QWidget*>(MuteBox(dlg))}) {
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->isEnabled(), usable) << w->objectName().toStdString();
        if (usable)
            EXPECT_TRUE(w->toolTip().isEmpty());
        else
            EXPECT_EQ(w->toolTip(), QStringLiteral("No mixer control was found"));
    }
}

class UiVolumeFeedback : public ::testing::Test {
protected:
    void SetUp() override {
        if (MuxFile().empty()) GTEST_SKIP() << "no test multiplex (ffmpeg missing?)";
        unsetenv("VORNTV_MIXER_DEVICE");
    }
    void TearDown() override { unsetenv("VORNTV_MIXER_DEVICE"); }
};

}  // namespace

TEST_F(UiVolumeFeedback, DisabledWithoutALineAndBackWhenOneAppearsOrGoesAgain) {
    Env env(false);
    env.mixer = std::make_shared<CFakeMixerBackend>();
    env.ctx.mixer = env.mixer;
    auto dlg = env.MakeWindow();
    ExpectControls(*dlg, false);
    EXPECT_EQ(dlg->WaveVolume()->GetVolume(), -1);

    // A line comes: the mixer says so, and the controls come back with its range and volume,
    // the line unmuted as the window does at opening.
    auto pcm = env.mixer->AddLine("PCM");
    pcm->minimum = 0;
    pcm->maximum = 1000;
    pcm->volumes = {400, 400};
    pcm->enabled = false;
    env.mixer->NotifyLinesChanged();
    ASSERT_TRUE(WaitFor([&] { return dlg->VolumeSlider()->isEnabled(); }, 3000));
    ExpectControls(*dlg, true);
    EXPECT_EQ(dlg->VolumeSlider()->maximum(), 1000);
    EXPECT_EQ(dlg->VolumeSlider()->value(), 400);
    EXPECT_TRUE(pcm->enabled);
    dlg->VolumeSlider()->setValue(700);
    EXPECT_EQ(pcm->volumes[0], 700);

    // It goes away again: disabled.
    env.mixer->RemoveLine("PCM");
    env.mixer->NotifyLinesChanged();
    ASSERT_TRUE(WaitFor([&] { return !dlg->VolumeSlider()->isEnabled(); }, 3000));
    ExpectControls(*dlg, false);

    // Closing gives the late line the volume it had when it first came.
    env.mixer->AddLine("PCM")->volumes = {300, 300};
    env.mixer->NotifyLinesChanged();
    ASSERT_TRUE(WaitFor([&] { return dlg->VolumeSlider()->isEnabled(); }, 3000));
    dlg->VolumeSlider()->setValue(900);
    dlg->reject();
    EXPECT_EQ(env.mixer->Line("PCM")->volumes[0], 400);
}

TEST_F(UiVolumeFeedback, ASoundServersMasterIsTheLineTheSliderDrives) {
    Env env(false);
    env.mixer = std::make_shared<CFakeMixerBackend>();
    env.ctx.mixer = env.mixer;
    auto master = env.mixer->AddLine("Master");
    master->volumes = {20000, 20000};
    auto dlg = env.MakeWindow();
    ExpectControls(*dlg, true);
    EXPECT_EQ(dlg->WaveVolume()->OpenedLineName(), "Master");
    // Not held at its maximum: the user's volume is kept.
    EXPECT_EQ(master->volumes[0], 20000);
    EXPECT_EQ(dlg->VolumeSlider()->value(), 20000);
    dlg->VolumeSlider()->setValue(30000);
    EXPECT_EQ(master->volumes[0], 30000);
    dlg->reject();
    EXPECT_EQ(master->volumes[0], 20000);
}

TEST_F(UiVolumeFeedback, RealMixerNoneDisablesThePluginsLinesEnable) {
    {
        setenv("VORNTV_MIXER_DEVICE", "none", 1);
        Env env(false);
        env.ctx.mixer = nullptr;  // the ALSA backend
        auto dlg = env.MakeWindow();
        ExpectControls(*dlg, false);
    }
    unsetenv("VORNTV_MIXER_DEVICE");
    Env env(false);
    env.ctx.mixer = nullptr;
    auto dlg = env.MakeWindow();
    ExpectControls(*dlg, true);
    EXPECT_EQ(dlg->WaveVolume()->OpenedLineName(), "PCM");
    EXPECT_EQ(dlg->VolumeSlider()->minimum(), 0);
    EXPECT_EQ(dlg->VolumeSlider()->maximum(), 65535);
}

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The software control plugin as the default card, before alsa-lib reads any configuration.
    QTemporaryDir dir;
    if (!dir.isValid()) return 1;
    const std::string conf = dir.path().toStdString() + "/asound.conf";
    {
        std::ofstream out(conf);
        out << "ctl_type.vornmix { lib \"" VORN_MIXER_PLUGIN "\" }\n"
            << "ctl.!default { type vornmix }\n";
    }
    setenv("ALSA_CONFIG_PATH", conf.c_str(), 1);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
