// SPDX-License-Identifier: GPL-3.0-or-later
// The PTT through Hamlib (its dummy rig; a serial line only where none
// exists) and the choice of a sound device by name. No sound server is
// needed: these run beside the other tests.
#include "Ptt.h"
#include "SoundDevice.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

using namespace navtex::audio;

namespace {

// ---- the PTT form -------------------------------------------------------

TEST(PttConfigTest, ReadsEveryForm)
{
    const struct {
        const char* text;
        PttConfig expected;
    } cases[] = {
        {"none", {}},
        {"NONE", {}},
        {"dummy", {PttKind::Dummy, 1, "", 0}},
        {"rts:/dev/ttyUSB0", {PttKind::Rts, 0, "/dev/ttyUSB0", 0}},
        {"DTR:/dev/ttyS1", {PttKind::Dtr, 0, "/dev/ttyS1", 0}},
        {"cat:3073:/dev/ttyUSB0", {PttKind::Cat, 3073, "/dev/ttyUSB0", 0}},
        {"cat:3073:/dev/ttyUSB0:19200", {PttKind::Cat, 3073, "/dev/ttyUSB0", 19200}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParsePttConfig(c.text), c.expected) << c.text;
}

TEST(PttConfigTest, RefusesWithTheReasonAndTheFormsAccepted)
{
    const struct {
        const char* text;
        const char* reason;
    } cases[] = {
        {"", "forme inconnue"},
        {"vox", "forme inconnue"},
        {"usb:/dev/ttyUSB0", "forme inconnue « usb »"},
        {"rts:", "le périphérique série manque"},
        {"dtr:", "le périphérique série manque"},
        {"cat:", "le modèle Hamlib doit être un numéro"},
        {"cat:ic7300:/dev/ttyUSB0", "le modèle Hamlib doit être un numéro"},
        {"cat:0:/dev/ttyUSB0", "le modèle Hamlib doit être un numéro"},
        {"cat:-5:/dev/ttyUSB0", "le modèle Hamlib doit être un numéro"},
        {"cat:99999999999:/dev/ttyUSB0", "le modèle Hamlib doit être un numéro"},
        {"cat:3073", "le périphérique série manque"},
        {"cat:3073:", "le périphérique série manque"},
        {"cat:3073::9600", "le périphérique série manque"},
        {"cat:3073:/dev/ttyUSB0:vite", "la vitesse doit être un nombre de bauds"},
        {"cat:3073:/dev/ttyUSB0:0", "la vitesse doit être un nombre de bauds"},
    };
    for (const auto& c : cases) {
        try {
            ParsePttConfig(c.text);
            ADD_FAILURE() << "accepted '" << c.text << "'";
        } catch (const std::invalid_argument& e) {
            const std::string message = e.what();
            EXPECT_NE(message.find(std::string("« ") + c.text + " »"), std::string::npos) << message;
            EXPECT_NE(message.find(c.reason), std::string::npos) << message;
            EXPECT_NE(message.find("Formes admises"), std::string::npos) << message;
            EXPECT_NE(message.find("cat:MODÈLE:PÉRIPHÉRIQUE[:VITESSE]"), std::string::npos) << message;
        }
    }
}

// ---- the PTT itself -----------------------------------------------------

TEST(PttTest, DummyRigReportsWhatWasSet)
{
    Ptt ptt(ParsePttConfig("dummy"));
    ptt.Open();
    EXPECT_FALSE(ptt.ReadBack());
    ptt.Key();
    EXPECT_TRUE(ptt.IsKeyed());
    EXPECT_TRUE(ptt.ReadBack());
    ptt.Release();
    EXPECT_FALSE(ptt.IsKeyed());
    EXPECT_FALSE(ptt.ReadBack());
}

TEST(PttTest, NoneKeysNothingButKeepsTheState)
{
    Ptt ptt(ParsePttConfig("none"));
    ptt.Key();
    EXPECT_TRUE(ptt.IsKeyed());
    ptt.Release();
    EXPECT_FALSE(ptt.IsKeyed());
}

// The last change seen is read back from the rig by the destructor's release.
TEST(PttTest, DestructionReleasesAfterAnExceptionWhileKeyed)
{
    std::vector<bool> seen;
    try {
        Ptt ptt(ParsePttConfig("dummy"));
        ptt.onChange = [&](bool keyed) { seen.push_back(keyed); };
        ptt.Key();
        throw std::runtime_error("fault while on the air");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(seen, (std::vector<bool>{false, true, false}));
}

TEST(PttTest, OpenFailuresNameTheCauseAndWhatToCheck)
{
    const struct {
        const char* config;
        std::vector<std::string> expected;
    } cases[] = {
        {"rts:/dev/ttyNAVTEX_ABSENT",
         {"RTS de /dev/ttyNAVTEX_ABSENT", "« /dev/ttyNAVTEX_ABSENT » n'existe pas", "câble", "erreur d'entrée-sortie"}},
        {"dtr:/dev/null", {"DTR de /dev/null", "« /dev/null » est bien un port série"}},
        {"cat:999999:/dev/ttyUSB0", {"Modèle Hamlib inconnu : 999999", "rigctl -l"}},
    };
    for (const auto& c : cases) {
        Ptt ptt(ParsePttConfig(c.config));
        try {
            ptt.Open();
            ADD_FAILURE() << "opened " << c.config;
        } catch (const std::runtime_error& e) {
            for (const std::string& piece : c.expected)
                EXPECT_NE(std::string(e.what()).find(piece), std::string::npos) << e.what();
        }
        EXPECT_FALSE(ptt.IsKeyed());
    }
}

// ---- choosing an output -------------------------------------------------

std::vector<DeviceInfo> SomeDevices()
{
    return {
        {0, "HDA Intel PCH: ALC892 Analog (hw:0,0)", "ALSA", 2, 44100, false, ""},
        {1, "HDA Intel PCH: HDMI 0 (hw:0,3)", "ALSA", 8, 48000, false, ""},
        {2, "USB Audio CODEC: - (hw:1,0)", "ALSA", 2, 48000, false, ""},
        {3, "pulse", "ALSA", 32, 44100, false, ""},
        {4, "pulse loopback", "ALSA", 2, 44100, false, ""},
        {5, "default", "ALSA", 32, 44100, true, ""},
        // The sound server's own, through « pulse ».
        {3, "Audio interne Stéréo analogique", "serveur de son", 2, 44100, false, "alsa_output.pci-0000_00_1f.3"},
        {3, "Emetteur NAVTEX", "serveur de son", 2, 48000, false, "alsa_output.usb-Emetteur"},
    };
}

// A device of the sound server is chosen by the name the desktop shows, or
// by the server's own name; it opens through « pulse » on that device.
TEST(ChooseOutputTest, TheSoundServersDevicesByTheirNames)
{
    const struct {
        const char* name;
        const char* server;
    } cases[] = {
        {"emetteur", "alsa_output.usb-Emetteur"},
        {"Audio interne", "alsa_output.pci-0000_00_1f.3"},
        {"alsa_output.usb-Emetteur", "alsa_output.usb-Emetteur"},
        {"pulse", ""},
    };
    for (const auto& c : cases) {
        const DeviceInfo chosen = ChooseOutputDevice(SomeDevices(), c.name);
        EXPECT_EQ(chosen.index, 3) << c.name;
        EXPECT_EQ(chosen.serverDevice, c.server) << c.name;
    }
}

TEST(ChooseOutputTest, ByExactNameUniquePieceOrDefault)
{
    const struct {
        const char* name;
        int index;
    } cases[] = {
        {"", 5}, {"pulse", 3}, {"usb", 2}, {"hdmi", 1}, {"ALC892", 0}, {"LOOPBACK", 4}, {"default", 5},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ChooseOutputDevice(SomeDevices(), c.name).index, c.index) << c.name;
}

TEST(ChooseOutputTest, RefusesNoneOrSeveralListingTheNames)
{
    auto noDefault = SomeDevices();
    std::erase_if(noDefault, [](const DeviceInfo& d) { return d.isDefault; });
    const struct {
        std::vector<DeviceInfo> devices;
        const char* name;
        std::vector<std::string> expected;
        std::vector<std::string> absent;
    } cases[] = {
        {SomeDevices(), "HDA", {"Plusieurs sorties son", "« HDA Intel PCH: HDMI 0 (hw:0,3) »"}, {"USB"}},
        {SomeDevices(), "PULSE", {"Plusieurs sorties son", "« pulse »", "« pulse loopback »"}, {"HDA"}},
        {SomeDevices(), "Sound Blaster", {"Aucune sortie son ne correspond à « Sound Blaster »", "« USB Audio CODEC: - (hw:1,0) »", "« default »"}, {}},
        {noDefault, "", {"pas de sortie son par défaut", "« pulse »"}, {}},
        {{}, "pulse", {"Aucune sortie son n'est disponible"}, {}},
    };
    for (const auto& c : cases) {
        try {
            ChooseOutputDevice(c.devices, c.name);
            ADD_FAILURE() << "chose for '" << c.name << "'";
        } catch (const std::runtime_error& e) {
            const std::string message = e.what();
            for (const std::string& piece : c.expected)
                EXPECT_NE(message.find(piece), std::string::npos) << message;
            for (const std::string& piece : c.absent)
                EXPECT_EQ(message.find(piece), std::string::npos) << message;
        }
    }
}

} // namespace
