// SPDX-License-Identifier: MIT
// The OS layer under the voice engine on a machine without a sound card: SDL's dummy and disk
// drivers (the engine runs in real time, microphone read from a file, mix written to a file),
// and the desktop-wide push-to-talk key state on an X server of the test's own.
#include "platform/audio_device.h"
#include "platform/key_state.h"
#include "tone_analysis.h"
#include "voice/ptt_keys.h"
#include "voice/voice_engine.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>

#ifdef KQ_HAVE_XTEST
#include <xcb/xcb.h>
#include <xcb/xtest.h>
#endif

using namespace kq::voice;
using namespace kq::voice::test;

namespace {

// The third argument 1 overwrites a driver chosen by an earlier test; it has to be set before the
// audio system is opened.
void useDriver(const char* driver)
{
    ::setenv("SDL_AUDIODRIVER", driver, 1);
}

// Reads raw native floats; a missing file gives an empty vector.
std::vector<float> readFloats(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = f.readAll();
    // Trailing bytes short of a whole float are dropped: 10 bytes give 2 floats.
    std::vector<float> out(std::size_t(bytes.size()) / sizeof(float));
    std::memcpy(out.data(), bytes.constData(), out.size() * sizeof(float));
    return out;
}

} // namespace

class TestVoiceDevices : public QObject
{
    Q_OBJECT

private slots:
    void dummyDriver()
    {
        useDriver("dummy");
        auto audio = kq::platform::openSystemAudio();
        QVERIFY(audio);
        // The dummy driver accepts even an unknown device name and a callback that does nothing.
        auto device = audio->openDevice(false, "no such device", {}, [](float*, int) {});
        QVERIFY(device);
        QVERIFY(device->start());
        // The device is closed and released before the system that opened it.
        device->close();
        device.reset();
        audio.reset();

        VoiceEngineOptions o;
        o.switches = VoiceTestSwitches{};
        // The engine's log is discarded.
        o.log = [](const QString&) {};
        VoiceEngine engine(std::move(o));
        QString text;
        // QVERIFY2 shows the engine's error text if the start fails.
        QVERIFY2(engine.start(VoiceConfig{}, [](const QByteArray&) {}, text), qPrintable(text));
        QVERIFY(engine.playing());
        QTest::qWait(100);
        engine.stop();
        QVERIFY(!engine.isRunning());
    }

    void diskDriverCarriesTheTone()
    {
        // The disk driver reads the microphone from one raw file and writes the output to another,
        // both in the format the engine asks for (32-bit float, mono, 48 kHz), at real-time pace.
        QTemporaryDir dir;
        const QString in = dir.filePath(QStringLiteral("mic.raw"));
        const QString out = dir.filePath(QStringLiteral("speaker.raw"));
        {
            // Thirty seconds of the 1 kHz tone, as long as the wait below, so the microphone file
            // does not run dry.
            std::vector<float> tone(48000 * 30);
            for (std::size_t i = 0; i < tone.size(); ++i)
                tone[i] = sineAt(long(i));
            QFile f(in);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // Written as raw native floats, the form the disk driver reads.
            f.write(reinterpret_cast<const char*>(tone.data()), qint64(tone.size() * sizeof(float)));
        }
        useDriver("disk");
        ::setenv("SDL_DISKAUDIOFILEIN", qPrintable(in), 1);
        ::setenv("SDL_DISKAUDIOFILE", qPrintable(out), 1);

        VoiceEngineOptions o;
        o.switches = VoiceTestSwitches{};
        o.log = [](const QString&) {};
        // A key reader reporting every key as held, so push-to-talk is always on.
        o.openKeys = [] { return KeyReader([](int) { return true; }); };
        VoiceEngine engine(std::move(o));
        // The disk driver must report at least one device name.
        QVERIFY(!engine.deviceNames(false).isEmpty());
        QString text;
        // The microphone test's loop: every packet back into the same engine.
        QVERIFY2(engine.start(VoiceConfig{}, [&engine](const QByteArray& p) { engine.pushPacket(p); }, text),
                 qPrintable(text));
        // A successful start leaves the text empty.
        QVERIFY(text.isEmpty());
        QDeadlineTimer deadline(30000);
        // Up to 30 s for 25 looped packets, then 300 ms more so the mix reaches the output file
        // before the engine stops.
        while (engine.packetsReceived() < 25 && !deadline.hasExpired())
            QTest::qWait(50);
        QTest::qWait(300);
        engine.stop();
        QVERIFY2(engine.packetsReceived() >= 25, qPrintable(QString::number(engine.packetsReceived())));

        const std::vector<float> played = readFloats(out);
        // At least 9600 samples, 200 ms at 48 kHz.
        QVERIFY(played.size() >= 9600);
        // Somewhere in what was played sits 100 ms of the 1 kHz tone.
        bool found = false;
        // 100 ms windows (4800 samples) slid by 10 ms; one passes when loud (RMS over 0.2, where
        // the 0.5 sine gives about 0.354) and over 90 % at 1 kHz.
        for (std::size_t at = 0; !found && at + 4800 <= played.size(); at += 480)
            found = rms(played.data() + at, 4800) > 0.2 && toneShare(played.data() + at, 4800, 1000.0) > 0.9;
        QVERIFY(found);
        ::unsetenv("SDL_DISKAUDIOFILEIN");
        ::unsetenv("SDL_DISKAUDIOFILE");
    }

    void twoEnginesIntoTheDiskDriver()
    {
        // Engine A reads the microphone through the disk driver; its packets cross a network
        // with 30 ms delay, up to 20 ms jitter and 10 % loss in real time; engine B plays into
        // the disk driver's output file.
        QTemporaryDir dir;
        const QString in = dir.filePath(QStringLiteral("mic.raw"));
        const QString out = dir.filePath(QStringLiteral("speaker.raw"));
        {
            std::vector<float> tone(48000 * 30);
            for (std::size_t i = 0; i < tone.size(); ++i)
                tone[i] = sineAt(long(i));
            QFile f(in);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(reinterpret_cast<const char*>(tone.data()), qint64(tone.size() * sizeof(float)));
        }
        useDriver("disk");
        ::setenv("SDL_DISKAUDIOFILEIN", qPrintable(in), 1);
        ::setenv("SDL_DISKAUDIOFILE", qPrintable(out), 1);

        // A has no speaker of its own (the disk driver's one output file is B's): its mix goes
        // to a test file instead.
        VoiceEngineOptions oa;
        oa.switches = VoiceTestSwitches{};
        oa.switches->noPlay = true;
        oa.switches->output = dir.filePath(QStringLiteral("a_mix.wav"));
        oa.log = [](const QString&) {};
        oa.openKeys = [] { return KeyReader([](int) { return true; }); };
        VoiceEngine a(std::move(oa));
        VoiceEngineOptions ob;
        ob.switches = VoiceTestSwitches{};
        ob.log = [](const QString&) {};
        VoiceEngine b(std::move(ob));

        std::mutex lock;
        // Fixed seed 5, so loss and jitter repeat from run to run.
        std::mt19937 random(5);
        std::vector<std::pair<QDeadlineTimer, QByteArray>> inFlight;
        int lost = 0;
        QString text;
        // The lock serialises this callback and the delivery loop below over random, lost and
        // inFlight.
        QVERIFY2(a.start(VoiceConfig{}, [&](const QByteArray& p) {
            std::lock_guard guard(lock);
            // One draw in ten (0 of 0..9) drops the packet.
            if (std::uniform_int_distribution<int>(0, 9)(random) == 0) {
                ++lost;
                return;
            }
            // Each kept packet is due after 30 to 50 ms, delay plus jitter, so a later packet with
            // less jitter can overtake an earlier one.
            inFlight.emplace_back(QDeadlineTimer(30 + std::uniform_int_distribution<int>(0, 20)(random)), p);
        }, text), qPrintable(text));
        VoiceConfig listen;
        // B only listens: its capture is off.
        listen.capture = false;
        QVERIFY2(b.start(listen, [](const QByteArray&) {}, text), qPrintable(text));
        QVERIFY(b.playing());

        QDeadlineTimer deadline(30000);
        // Every 5 ms, delivers each packet whose delay has run out, until B has received 40 or 30
        // s pass.
        while (b.packetsReceived() < 40 && !deadline.hasExpired()) {
            {
                std::lock_guard guard(lock);
                for (auto it = inFlight.begin(); it != inFlight.end();) {
                    if (it->first.hasExpired()) {
                        b.pushPacket(it->second);
                        it = inFlight.erase(it);
                    } else {
                        ++it;
                    }
                }
            }
            QTest::qWait(5);
        }
        QTest::qWait(300);
        a.stop();
        b.stop();
        QVERIFY2(b.packetsReceived() >= 40, qPrintable(QString::number(b.packetsReceived())));

        const std::vector<float> played = readFloats(out);
        int toneBlocks = 0;
        // Non-overlapping 100 ms blocks; one counts as tone when loud and over 80 % at 1 kHz, with
        // 10 % loss in the path.
        for (std::size_t at = 0; at + 4800 <= played.size(); at += 4800)
            toneBlocks += rms(played.data() + at, 4800) > 0.2 && toneShare(played.data() + at, 4800, 1000.0) > 0.8;
        qInfo("%d packets lost, %d blocks of 100 ms with the tone", lost, toneBlocks);
        QVERIFY(toneBlocks >= 5);
        ::unsetenv("SDL_DISKAUDIOFILEIN");
        ::unsetenv("SDL_DISKAUDIOFILE");
    }

    void keysymTable_data()
    {
        QTest::addColumn<int>("vk");
        QTest::addColumn<QList<uint>>("keysyms");
        // Windows virtual-key codes against X keysyms: shift and right alt map to two keysyms, a
        // mouse button and an unused code to none.
        QTest::newRow("V") << 0x56 << QList<uint>{0x76};
        QTest::newRow("0") << 0x30 << QList<uint>{0x30};
        QTest::newRow("F1") << 0x70 << QList<uint>{0xffbe};
        QTest::newRow("F24") << 0x87 << QList<uint>{0xffd5};
        QTest::newRow("numpad 5") << 0x65 << QList<uint>{0xffb5};
        QTest::newRow("shift") << 0x10 << QList<uint>{0xffe1, 0xffe2};
        QTest::newRow("right alt") << 0xA5 << QList<uint>{0xffea, 0xfe03};
        QTest::newRow("caps lock") << 0x14 << QList<uint>{0xffe5};
        QTest::newRow("grave") << 0xC0 << QList<uint>{0x60};
        QTest::newRow("mouse button") << 0x01 << QList<uint>{};
        QTest::newRow("nothing") << 0xFF << QList<uint>{};
    }
    void keysymTable()
    {
        QFETCH(int, vk);
        QFETCH(QList<uint>, keysyms);
        QList<uint> got;
        for (std::uint32_t k : kq::platform::keysymsForVirtualKey(vk))
            got << k;
        QCOMPARE(got, keysyms);
    }

    void withoutDisplayTheLauncherKeysCount()
    {
        // Display :4093 is not expected to exist, so opening key state there fails.
        QVERIFY(!kq::platform::openGlobalKeyState(":4093"));
        const QByteArray saved = qgetenv("DISPLAY");
        // DISPLAY points at the dead display so openPushToTalkKeys cannot connect and falls back
        // to the launcher's own key events.
        qputenv("DISPLAY", ":4093");
        const KeyReader keys = openPushToTalkKeys();
        QVERIFY(!keys(0x56));
        LauncherKeyEvents::instance().setHeld(0x56, true);
        QVERIFY(keys(0x56));
        LauncherKeyEvents::instance().releaseAll();
        QVERIFY(!keys(0x56));
        LauncherKeyEvents::instance().setHeld(999, true);
        // A code of 999 is not reported even after being set held.
        QVERIFY(!keys(999));
        // DISPLAY is restored as it was, or removed if it was unset.
        if (saved.isEmpty())
            qunsetenv("DISPLAY");
        else
            qputenv("DISPLAY", saved);
    }

    void desktopKeyStateOnX11()
    {
#ifndef KQ_HAVE_XTEST
        QSKIP("built without the X test extension");
#else
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (xvfb.isEmpty())
            QSKIP("Xvfb is not installed");
        // A display number of our own.
        int number = 0;
        // The first number tried lies in 170..669, varied by the test's pid, and any number whose
        // X lock file exists is passed over.
        for (number = 170 + int(QCoreApplication::applicationPid() % 500); number < 1000; ++number) {
            if (!QFileInfo::exists(QStringLiteral("/tmp/.X%1-lock").arg(number)))
                break;
        }
        const QByteArray display = ":" + QByteArray::number(number);
        QProcess server;
        // -nolisten tcp keeps the server off the network.
        server.start(xvfb, {QString::fromLatin1(display), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                            QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("640x480x24")});
        QVERIFY(server.waitForStarted());
        std::unique_ptr<kq::platform::GlobalKeyState> keys;
        QDeadlineTimer up(15000);
        // Xvfb takes a moment to accept clients, so the connection is retried every 100 ms for up
        // to 15 s.
        while (!keys && !up.hasExpired()) {
            keys = kq::platform::openGlobalKeyState(display.constData());
            if (!keys)
                QTest::qWait(100);
        }
        QVERIFY(keys);
        QVERIFY(!keys->held(0x56));

        // Another client presses V through the test extension, as the player would in the game.
        xcb_connection_t* other = xcb_connect(display.constData(), nullptr);
        QVERIFY(!xcb_connection_has_error(other));
        const xcb_setup_t* setup = xcb_get_setup(other);
        // Fetches the keysym table for every keycode the server has: max - min + 1 rows.
        auto* mapping = xcb_get_keyboard_mapping_reply(
            other, xcb_get_keyboard_mapping(other, setup->min_keycode, std::uint8_t(setup->max_keycode - setup->min_keycode + 1)),
            nullptr);
        QVERIFY(mapping);
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(mapping);
        xcb_keycode_t vCode = 0;
        for (int i = 0; i < xcb_get_keyboard_mapping_keysyms_length(mapping); ++i) {
            // 0x76 is the keysym for V (as in the keysym table); the row index plus min_keycode is
            // its keycode, so with 4 keysyms per keycode and min 8, index 90 gives 8 + 22 = 30.
            if (syms[i] == 0x76) {
                vCode = xcb_keycode_t(setup->min_keycode + i / mapping->keysyms_per_keycode);
                break;
            }
        }
        // xcb replies are allocated with malloc and freed with free.
        std::free(mapping);
        QVERIFY(vCode != 0);
        const xcb_window_t root = xcb_setup_roots_iterator(setup).data->root;
        // The fake press goes through the XTEST extension, so the key state sees it as a real
        // keypress.
        xcb_test_fake_input(other, XCB_KEY_PRESS, vCode, XCB_CURRENT_TIME, root, 0, 0, 0);
        xcb_flush(other);
        // QTRY polls for up to 5 s until the press is seen.
        QTRY_VERIFY_WITH_TIMEOUT(keys->held(0x56), 5000);
        // Only V is held; B (0x42) is not.
        QVERIFY(!keys->held(0x42));
        xcb_test_fake_input(other, XCB_KEY_RELEASE, vCode, XCB_CURRENT_TIME, root, 0, 0, 0);
        xcb_flush(other);
        QTRY_VERIFY_WITH_TIMEOUT(!keys->held(0x56), 5000);
        xcb_disconnect(other);
        // The key state is released before the server is terminated.
        keys.reset();
        server.terminate();
        server.waitForFinished(5000);
#endif
    }
};

QTEST_GUILESS_MAIN(TestVoiceDevices)
#include "tst_voice_devices.moc"
