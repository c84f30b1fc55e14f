// Start-up: the delivery tool must be in the current folder, the window
// comes up otherwise, and the exit code is always 0.
#include <gtest/gtest.h>

#include "app/core/main_dialog_layout.h"
#include "tests/toolkit/tavrix_test_win.h"

using namespace toolkit;

namespace {

// Starts the program in a sandbox prepared beforehand and checks which of two ways it goes: a box
// and the end, or the main window. Each test fills the work folder before it creates the
// TavrixProcess, since the check under test happens at start-up, and then passes the process to
// one of the two helpers here. Both helpers see the run through to its exit code.
void ExpectRefusal(TavrixProcess& tavrix) {
    HWND box = tavrix.WaitForMessageBox();
    ASSERT_NE(box, nullptr) << "no box about the missing delivery tool";
    const MessageBoxContent content = ReadMessageBox(box);
    EXPECT_EQ(content.title, Wide("Tavrix 2.5"));
    // The blanks before the full stop and at the end belong to the expected text.
    EXPECT_EQ(content.text, Wide("Файл Netsend.exe не найден . Программа завершается. "));
    ASSERT_EQ(tavrix.MessageBoxes().size(), 1u) << "MainDialog must not be shown";
    EXPECT_TRUE(CloseMessageBox(box));
    EXPECT_EQ(tavrix.WaitForExit(), 0u);
    EXPECT_EQ(tavrix.ProcessesStarted(), 0u);
}

void ExpectWindowThenExit(TavrixProcess& tavrix) {
    ASSERT_NE(tavrix.WaitForMainDialog(), nullptr);
    EXPECT_TRUE(tavrix.MessageBoxes().empty());
    tavrix.Click(ExitButtonId);
    EXPECT_EQ(tavrix.WaitForExit(), 0u);
}

}  // namespace

// Windows looks beside the program first when it starts a tool by bare name, so this tells a check
// of the current folder from such a search.
TEST(Startup, RefusesWithoutDeliveryToolEvenWhenOneLiesBesideTheProgram) {
    Sandbox sandbox;
    sandbox.AddRecordingTool(sandbox.InBin(L"Netsend.exe"));
    TavrixProcess tavrix(sandbox);
    ExpectRefusal(tavrix);
}

// Neither a longer name nor one without the extension counts, nor does the right name given as an
// argument.
TEST(Startup, RefusesWhenOnlyASimilarNameExists) {
    Sandbox sandbox;
    sandbox.AddRecordingTool(sandbox.InWork(L"Netsend.exe.bak"));
    sandbox.AddRecordingTool(sandbox.InWork(L"Netsend"));
    TavrixProcess tavrix(sandbox, L"Netsend.exe");
    ExpectRefusal(tavrix);
}

// Only the name's presence is tested, not whether the object could be run.
TEST(Startup, AnyObjectNamedNetsendInTheCurrentFolderPasses) {
    struct Case {
        const wchar_t* what;
        void (*make)(Sandbox&);
    };
    const Case cases[] = {
        {L"the tool", [](Sandbox& s) { s.AddDeliveryTool(); }},
        {L"a directory", [](Sandbox& s) { CreateDirectoryW(s.InWork(L"Netsend.exe").c_str(), nullptr); }},
        {L"the name in other case", [](Sandbox& s) { s.AddRecordingTool(s.InWork(L"NETSEND.EXE")); }},
        {L"an empty file", [](Sandbox& s) { s.WriteFileBytes(s.InWork(L"Netsend.exe"), ""); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new sandbox each round, so that one case's object cannot let the next one pass.
        Sandbox sandbox;
        c.make(sandbox);
        TavrixProcess tavrix(sandbox);
        ExpectWindowThenExit(tavrix);
    }
}

TEST(Startup, ArgumentsMakeNoDifference) {
    const wchar_t* arguments[] = {L"/?", L"--help \"quoted arg\" Netsend.exe", L"/s PC1 /Привет"};
    for (const wchar_t* argument : arguments) {
        SCOPED_TRACE(argument);
        {
            Sandbox sandbox;
            sandbox.AddDeliveryTool();
            TavrixProcess tavrix(sandbox, argument);
            ExpectWindowThenExit(tavrix);
            EXPECT_EQ(tavrix.ProcessesStarted(), 0u);
        }
        {
            Sandbox sandbox;
            TavrixProcess tavrix(sandbox, argument);
            ExpectRefusal(tavrix);
        }
    }
}
