// SPDX-License-Identifier: GPL-3.0-or-later
// A main window created in a fresh working folder, with the error and
// information boxes recorded instead of shown and the tone generator talking
// to a recorder.
#pragma once

#include "app/umain.h"
#include "platform/event_pump.h"
#include "platform/port_output.h"
#include "platform/tick_counter.h"
#include "platform/tone_service.h"
#include "platform/version_query.h"
#include "tone/bleeper.h"
#include "widgets/application.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace ondrava::testing {

// One object implements all five platform interfaces, which is why its address is passed five
// times when the platform is installed. Bleeper is given pointers to it, so it has to stay alive
// until another platform is installed.
struct ToneRecorder : ToneService, VersionQuery, TickCounter, PortOutput, EventPump {
    std::vector<std::pair<uint32_t, uint32_t>> beeps;
    std::vector<std::pair<uint16_t, uint8_t>> portWrites;
    uint32_t platformId = VER_PLATFORM_WIN32_NT;
    uint32_t clock = 0;
    int pumps = 0;

    bool Beep(uint32_t f, uint32_t d) override {
        beeps.emplace_back(f, d);
        return true;
    }
    bool GetVersionExA(OSVersionInfoA& info) override {
        info.dwPlatformId = platformId;
        return true;
    }
    // Time moves only when it is read: the first call returns 50, the next 100. Code that waits
    // for ticks to pass therefore finishes without real waiting.
    uint32_t GetTickCount() override { return clock += 50; }
    void OutPort(uint16_t port, uint8_t value) override { portWrites.emplace_back(port, value); }
    void ProcessMessages() override { ++pumps; }

    // Frequencies of the tones sounded, silencing requests left out.
    std::vector<uint32_t> Frequencies() const {
        std::vector<uint32_t> out;
        // Both values must match for a silencing request: {1, 0} is skipped, while {15007, 0} is
        // kept as a tone.
        for (auto [f, d] : beeps)
            if (!(f == 1 && d == 0)) out.push_back(f);
        return out;
    }
    size_t Silencings() const {
        size_t n = 0;
        for (auto [f, d] : beeps)
            n += (f == 1 && d == 0);
        return n;
    }
};

class WindowTest : public ::testing::Test {
  protected:
    std::filesystem::path workDir;
    std::filesystem::path savedDir;
    ToneRecorder tones;
    std::vector<MessageBoxRequest> boxes;
    std::unique_ptr<TfrmMain> form;

    void SetUp() override {
        savedDir = std::filesystem::current_path();
        char pattern[] = "/tmp/ondrava-window-XXXXXX";
        // mkdtemp writes the generated name over the X's, so the pattern has to be a writable
        // array, not a string literal.
        workDir = ::mkdtemp(pattern);
        std::filesystem::current_path(workDir);
        std::filesystem::create_directory(workDir / "skin");
        for (const char* name : {"mos1.bmp", "mos2.bmp"})
            std::filesystem::copy_file(std::filesystem::path(ONDRAVA_SOURCE_DIR) / "assets" /
                                           "skin" / name,
                                       workDir / "skin" / name);
        Application::Instance().SetTitle("Ondrava 2.0");
        // The presenter captures this fixture, so TearDown has to remove it before the fixture is
        // destroyed.
        Application::Instance().SetBoxPresenter(
            [this](const MessageBoxRequest& box) { boxes.push_back(box); });
        StartToneGenerator(VER_PLATFORM_WIN32_NT);
    }

    void TearDown() override {
        // The window goes first, while the recorder and the box presenter it may still use are in
        // place.
        form.reset();
        Application::Instance().SetBoxPresenter(nullptr);
        Bleeper::InstallPlatform({});
        Bleeper::ResetForTesting();
        // The process leaves the working folder before that folder is deleted.
        std::filesystem::current_path(savedDir);
        std::filesystem::remove_all(workDir);
    }

    void StartToneGenerator(uint32_t platformId) {
        // Set before Initialize, so a version query made during initialisation already reports the
        // requested platform.
        tones.platformId = platformId;
        Bleeper::ResetForTesting();
        Bleeper::InstallPlatform({&tones, &tones, &tones, &tones, &tones});
        Bleeper::Initialize();
    }

    // Creates the window and shows it, as start-up does.
    void CreateAndShow() {
        // SetUp does not do this, so a test can change the folder or the tone platform before the
        // window exists.
        form = std::make_unique<TfrmMain>();
        form->show();
    }

    std::string Text(const QString& s) const { return s.toStdString(); }
    std::string PicturePath(const char* name) const { return (workDir / "skin" / name).string(); }
};

} // namespace ondrava::testing
