// The MPRIS2 service against a client on a private session bus of its own (tests/common/
// PrivateBus), with the main window playing on the emulated module: Next and Previous switch
// the channel (the module's request log shows the tune), Metadata carries the channel's name
// (and the present event's heading once it is known), PlayPause is the user's pause, Raise
// brings the window back, Volume drives the wave line, Quit ends the window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QSlider>

#include "channels/ChannelRecord.h"
#include "device/DeviceIo.h"
#include "session/PlayerControl.h"
#include "si/EventDisplay.h"
#include "tests/common/PrivateBus.h"
#include "tests/ui/UiTestEnv.h"
#include "ui/MprisService.h"

using namespace uitest;

namespace {

QString g_busAddress;
const QString kProps = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kPlayer = QLatin1String(CMprisService::kPlayerInterface);
const QString kRoot = QLatin1String(CMprisService::kRootInterface);

// A media applet: its own connection to the bus, calls without blocking the event loop the
// service answers on, and the PropertiesChanged signals it has heard.
class Applet : public QObject {
    Q_OBJECT
public:
    Applet() : m_bus(QDBusConnection::connectToBus(g_busAddress, QStringLiteral("applet"))) {
        m_bus.connect(QLatin1String(CMprisService::kService), QLatin1String(CMprisService::kPath),
                      kProps, QStringLiteral("PropertiesChanged"), this,
                      SLOT(OnChanged(QString, QVariantMap, QStringList)));
    }
    ~Applet() override { QDBusConnection::disconnectFromBus(QStringLiteral("applet")); }

    QDBusMessage Call(const QString& interface, const QString& method,
                      const QVariantList& args = {}) {
        QDBusMessage m =
            QDBusMessage::createMethodCall(QLatin1String(CMprisService::kService),
                                           QLatin1String(CMprisService::kPath), interface, method);
        m.setArguments(args);
        QDBusPendingCall pending = m_bus.asyncCall(m);
        EXPECT_TRUE(WaitFor([&] { return pending.isFinished(); }, 5000)) << method.toStdString();
        return pending.reply();
    }
    QVariant Get(const QString& property) {
        const QDBusMessage reply = Call(kProps, QStringLiteral("Get"), {kPlayer, property});
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        return reply.arguments().value(0).value<QDBusVariant>().variant();
    }
    QVariantMap Metadata() {
        return qdbus_cast<QVariantMap>(Get(QStringLiteral("Metadata")).value<QDBusArgument>());
    }
    std::vector<QVariantMap> changes;

public slots:
    void OnChanged(const QString& interface, const QVariantMap& changed, const QStringList&) {
        if (interface == kPlayer) changes.push_back(changed);
    }

private:
    QDBusConnection m_bus;
};

QString Name(const ChannelRecord* channel) {
    return channel ? QString::fromStdString(channel->ServiceName()) : QString();
}

int CountTunes(const std::vector<EmuRequest>& log) {
    int n = 0;
    for (const auto& r : log) n += r.code == vorn_ioctl::kWriteI2c;
    return n;
}

class UiMpris : public ::testing::Test {
protected:
    void SetUp() override {
        if (g_busAddress.isEmpty()) GTEST_SKIP() << "no dbus-daemon";
        if (!InitGstreamer()) GTEST_SKIP() << "vornts.so not loadable";
        if (MuxFile().empty()) GTEST_SKIP() << "no test multiplex (ffmpeg missing?)";
    }
};

// The window, the player controls and the service as the viewer composes them.
struct Viewer {
    Env env;
    CPlayerControl player{*env.session};
    std::unique_ptr<CMprisService> service;
    std::unique_ptr<CMainDlg> dlg;
    Viewer() {
        env.ctx.player = &player;
        service = std::make_unique<CMprisService>(player);
        dlg = env.MakeWindow();
        EXPECT_TRUE(service->Register());
    }
    ~Viewer() {
        dlg.reset();
        service.reset();
    }
    void Playing(int row) {
        ASSERT_EQ(dlg->SwitchChannel(row), 0);
        ASSERT_TRUE(WaitFor([&] { return !dlg->Switching(); }, 3000));
    }
};

}  // namespace

TEST_F(UiMpris, NextAndPreviousSwitchTheChannelAndMetadataCarriesItsName) {
    Viewer v;
    Applet applet;
    EXPECT_EQ(applet.Get(QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Stopped"));
    EXPECT_FALSE(applet.Metadata().contains(QStringLiteral("xesam:title")));  // nothing plays

    v.Playing(0);
    v.env.module->ClearRequests();
    applet.Call(kPlayer, QStringLiteral("Next"));
    ASSERT_TRUE(WaitFor([&] { return v.dlg->SelectedPosition() == 1; }, 3000));
    EXPECT_GE(CountTunes(v.env.module->Requests()), 1);
    const QString second = Name(v.dlg->CurrentChannel());
    ASSERT_FALSE(second.isEmpty());
    QVariantMap meta = applet.Metadata();
    EXPECT_EQ(meta.value(QStringLiteral("xesam:title")).toString(), second);
    EXPECT_TRUE(meta.contains(QStringLiteral("mpris:trackid")));
    EXPECT_EQ(applet.Get(QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Playing"));
    // The applet heard the new title without asking.
    ASSERT_TRUE(WaitFor(
        [&] {
            for (const auto& c : applet.changes)
                if (c.contains(QStringLiteral("Metadata"))) return true;
            return false;
        },
        3000));

    // Previous from the first row wraps to the last, as cursor up does.
    ASSERT_TRUE(WaitFor([&] { return !v.dlg->Switching(); }, 3000));
    applet.Call(kPlayer, QStringLiteral("Previous"));
    ASSERT_TRUE(WaitFor([&] { return v.dlg->SelectedPosition() == 0; }, 3000));
    ASSERT_TRUE(WaitFor([&] { return !v.dlg->Switching(); }, 3000));
    applet.Call(kPlayer, QStringLiteral("Previous"));
    ASSERT_TRUE(WaitFor([&] { return v.dlg->SelectedPosition() == 2; }, 3000));
}

TEST_F(UiMpris, ThePresentEventsHeadingBelongsToItsChannelOnly) {
    Viewer v;
    Applet applet;
    v.Playing(0);
    const ChannelRecord* first = v.dlg->CurrentChannel();
    // The event reaches the player controls the way the broadcast's answer does.
    EventDisplay display;
    display.present.decoded = true;
    display.present.heading = "Evening News";
    v.dlg->OnEventDisplay(display);
    QVariantMap meta = applet.Metadata();
    EXPECT_EQ(meta.value(QStringLiteral("xesam:artist")).toStringList(),
              QStringList{QStringLiteral("Evening News")});
    EXPECT_EQ(meta.value(QStringLiteral("xesam:title")).toString(), Name(first));

    // Another channel plays: its title, and no heading until its own arrives.
    ASSERT_TRUE(WaitFor([&] { return !v.dlg->Switching(); }, 3000));
    v.Playing(1);
    meta = applet.Metadata();
    EXPECT_EQ(meta.value(QStringLiteral("xesam:title")).toString(), Name(v.dlg->CurrentChannel()));
    EXPECT_FALSE(meta.contains(QStringLiteral("xesam:artist")));
}

TEST_F(UiMpris, PlayPauseIsTheUsersPauseAndRaiseBringsTheWindowBack) {
    Viewer v;
    Applet applet;
    v.Playing(0);
    applet.Call(kPlayer, QStringLiteral("PlayPause"));
    EXPECT_TRUE(v.env.graph->IsPausedByUser());
    EXPECT_EQ(applet.Get(QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Paused"));
    applet.Call(kPlayer, QStringLiteral("PlayPause"));
    EXPECT_FALSE(v.env.graph->IsPausedByUser());
    EXPECT_EQ(applet.Get(QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Playing"));

    v.dlg->hide();
    applet.Call(kRoot, QStringLiteral("Raise"));
    EXPECT_TRUE(v.dlg->isVisible());
}

TEST_F(UiMpris, VolumeDrivesTheWaveLineAndTheSlider) {
    Viewer v;
    Applet applet;
    auto pcm = v.env.mixer->Line("PCM");
    const QDBusMessage set =
        applet.Call(kProps, QStringLiteral("Set"),
                    {kPlayer, QStringLiteral("Volume"), QVariant::fromValue(QDBusVariant(0.25))});
    EXPECT_EQ(set.type(), QDBusMessage::ReplyMessage) << set.errorMessage().toStdString();
    EXPECT_EQ(pcm->volumes[0], 16384);  // 0.25 of 0..65535, rounded
    EXPECT_EQ(v.dlg->VolumeSlider()->value(), 16384);
    EXPECT_NEAR(applet.Get(QStringLiteral("Volume")).toDouble(), 0.25, 1e-4);
    // Out of range is held to the ends.
    applet.Call(kProps, QStringLiteral("Set"),
                {kPlayer, QStringLiteral("Volume"), QVariant::fromValue(QDBusVariant(7.0))});
    EXPECT_EQ(pcm->volumes[0], 65535);
}

TEST_F(UiMpris, QuitEndsTheWindowAndASecondViewerDoesNotTakeTheName) {
    Viewer v;
    Applet applet;
    CPlayerControl otherPlayer(*v.env.session);
    CMprisService other(otherPlayer);
    EXPECT_FALSE(other.Register());  // the name is the first viewer's

    bool finished = false;
    QObject::connect(v.dlg.get(), &QDialog::finished, [&] { finished = true; });
    const QDBusMessage reply = applet.Call(kRoot, QStringLiteral("Quit"));
    EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage);
    EXPECT_TRUE(WaitFor([&] { return finished; }, 3000));
}

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // A private session bus for this run only.
    vorn_test::CPrivateBus bus;
    g_busAddress = bus.Address();
    bus.BecomeSessionBus();
    int result = 0;
    {
        QApplication app(argc, argv);
        ::testing::InitGoogleTest(&argc, argv);
        result = RUN_ALL_TESTS();
    }
    return result;
}

#include "MprisTest.moc"
