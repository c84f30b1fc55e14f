// What a user or the machine can throw at Tavrix beyond the ordinary:
// huge fields and lists, a huge picture, clicks while a box is open, and
// many sends in a row without a handle left behind.
#include <gtest/gtest.h>

#include <windows.h>
// psapi.h needs the types of windows.h first.
#include <psapi.h>
#include <winternl.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "app/core/main_dialog_layout.h"
#include "tests/toolkit/tavrix_test_win.h"

using namespace toolkit;

namespace {

const std::wstring NotSentTitle = Wide("Cообщение не отправлено");

// Handles the process holds, as the system's handle table lists them (the
// per-process counters are not available everywhere).
int HandleCount(DWORD processId) {
    struct Entry {
        ULONG processId;
        UCHAR type, flags;
        USHORT handle;
        PVOID object;
        ACCESS_MASK access;
    };
    struct Table {
        ULONG count;
        Entry entries[1];
    };
    constexpr auto SystemHandleInformation = static_cast<SYSTEM_INFORMATION_CLASS>(16);
    constexpr NTSTATUS InfoLengthMismatch = static_cast<NTSTATUS>(0xC0000004L);
    std::vector<char> buffer(1 << 20);
    for (;;) {
        ULONG length = 0;
        const NTSTATUS status = NtQuerySystemInformation(SystemHandleInformation, buffer.data(),
                                                         static_cast<ULONG>(buffer.size()), &length);
        if (status == InfoLengthMismatch) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (status != 0) return -1;
        break;
    }
    const auto* table = reinterpret_cast<const Table*>(buffer.data());
    int count = 0;
    for (ULONG i = 0; i < table->count; ++i) count += table->entries[i].processId == processId;
    return count;
}

// The memory of another process as the platform counts it: the peak working
// set it keeps itself, and private bytes at their highest when sampled.
class MemoryWatch {
public:
    explicit MemoryWatch(DWORD processId)
        : process_(OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, processId)) {}

    bool Sample() {
        PROCESS_MEMORY_COUNTERS_EX counters{};
        counters.cb = sizeof counters;
        if (!process_ || !GetProcessMemoryInfo(process_.get(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                                               sizeof counters)) {
            return false;
        }
        peakWorkingSet_ = std::max(peakWorkingSet_, counters.PeakWorkingSetSize);
        peakPrivate_ = std::max({peakPrivate_, counters.PrivateUsage, counters.PeakPagefileUsage});
        return true;
    }
    double PeakWorkingSetMb() const { return peakWorkingSet_ / 1048576.0; }
    double PeakPrivateMb() const { return peakPrivate_ / 1048576.0; }

private:
    UniqueHandle process_;
    SIZE_T peakWorkingSet_ = 0;
    SIZE_T peakPrivate_ = 0;
};

// A file of that many zero bytes that takes no room on the disk.
bool WriteSparseZeros(const std::wstring& path, LONGLONG size) {
    const UniqueHandle file(
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    LARGE_INTEGER end{};
    end.QuadPart = size;
    return SetFilePointerEx(file.get(), end, nullptr, FILE_BEGIN) && SetEndOfFile(file.get());
}

class Robustness : public TavrixTest {
protected:
    void SetUp() override { Start(); }

    HWND ClickAndWaitForBox(int id) {
        tavrix_->Click(id);
        return tavrix_->WaitForMessageBox();
    }

};

}  // namespace

TEST_F(Robustness, ManySendsLeaveNoHandleBehind) {
    const std::string list = "PC1\r\nPC2\r\nPC3\r\n";
    sandbox_.WriteFileBytes(sandbox_.InWork(L"List.txt"), list);
    tavrix_->SetText1251(RecipientFieldId, "PC0");
    tavrix_->SetText1251(MessageFieldId, "Проверка");
    // One of each first, so that what the platform loads once is counted in the baseline.
    tavrix_->Click(SendOneButtonId);
    tavrix_->Click(SendGroupButtonId);
    ASSERT_EQ(tavrix_->WaitForLaunches(sandbox_.Work(), 4).size(), 4u);
    const int baseline = HandleCount(tavrix_->ProcessId());
    ASSERT_GT(baseline, 0);

    constexpr int SendsToOne = 1000, GroupSends = 100;
    for (int i = 0; i < SendsToOne; ++i) tavrix_->Click(SendOneButtonId);
    for (int i = 0; i < GroupSends; ++i) tavrix_->Click(SendGroupButtonId);
    const std::size_t expected = 4 + SendsToOne + GroupSends * 3;
    EXPECT_EQ(tavrix_->WaitForLaunches(sandbox_.Work(), expected, 300s).size(), expected);
    EXPECT_EQ(tavrix_->ProcessesStarted(), expected);
    // Refusals open and close a box each time.
    tavrix_->SetText1251(MessageFieldId, std::string(200, 'x'));
    for (int id : {SendOneButtonId, SendGroupButtonId}) {
        for (int i = 0; i < 5; ++i) {
            HWND box = ClickAndWaitForBox(id);
            ASSERT_NE(box, nullptr);
            ASSERT_TRUE(CloseMessageBox(box));
        }
    }
    // Let the last answer arrive, then count again.
    EXPECT_TRUE(tavrix_->CommandNow(SendOneButtonId, BN_SETFOCUS));
    EXPECT_LE(HandleCount(tavrix_->ProcessId()), baseline);
    // The list is neither changed nor held after the sends.
    EXPECT_EQ(sandbox_.ReadFileBytes(sandbox_.InWork(L"List.txt")), list);
    const UniqueHandle unshared(CreateFileW(sandbox_.InWork(L"List.txt").c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    EXPECT_TRUE(unshared);
}

TEST_F(Robustness, TheWindowTakesClicksWhileABoxIsOpen) {
    tavrix_->SetText1251(RecipientFieldId, "PC1");
    tavrix_->SetText1251(MessageFieldId, std::string(129, 'x'));
    HWND refusal = ClickAndWaitForBox(SendOneButtonId);
    ASSERT_NE(refusal, nullptr);

    // A second send, nested in the open box's wait, goes out.
    tavrix_->SetText1251(MessageFieldId, "второй");
    tavrix_->Click(SendOneButtonId);
    const auto launches = tavrix_->WaitForLaunches(sandbox_.Work(), 1);
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_EQ(launches[0].commandLine, Wide("NetSend.exe /PC1 /второй"));

    // Exit while the box is still open: the window goes, the box stays until
    // it is closed, and then the program ends with 0.
    tavrix_->Click(ExitButtonId);
    EXPECT_TRUE(WaitUntil([&] { return !IsWindow(tavrix_->Dialog()); }));
    EXPECT_TRUE(IsWindow(refusal));
    EXPECT_TRUE(tavrix_->Running());
    EXPECT_TRUE(CloseMessageBox(refusal));
    EXPECT_EQ(tavrix_->WaitForExit(), 0u);
    EXPECT_EQ(tavrix_->ProcessesStarted(), 1u);
}

TEST_F(Robustness, HugeFieldsGetAClearAnswer) {
    const std::string huge(100000, 'Щ');
    struct Case {
        std::string recipient, message;
        std::wstring textStart;
    };
    const Case cases[] = {
        {"PC1", huge, Wide("Длина сообщения -  100000 . Сократите текст .")},
        {huge, "текст",
         Wide("Имя получателя слишком длинное для строки запуска Netsend.exe: длина - 100000, наибольшая - 32746. "
              "Сократите имя.")},
    };
    for (const Case& c : cases) {
        tavrix_->SetText1251(RecipientFieldId, c.recipient);
        tavrix_->SetText1251(MessageFieldId, c.message);
        HWND box = ClickAndWaitForBox(SendOneButtonId);
        ASSERT_NE(box, nullptr);
        const MessageBoxContent content = ReadMessageBox(box);
        EXPECT_EQ(content.title, NotSentTitle);
        EXPECT_EQ(content.text.substr(0, c.textStart.size()), c.textStart);
        ASSERT_TRUE(CloseMessageBox(box));
        EXPECT_EQ(tavrix_->Text(RecipientFieldId).size(), c.recipient.size());
        EXPECT_EQ(tavrix_->Text(MessageFieldId).size(), c.message.size());
    }
    EXPECT_EQ(tavrix_->ProcessesStarted(), 0u);
}

TEST_F(Robustness, HugeListsFinishAndComeBack) {
    struct Case {
        const wchar_t* what;
        std::string list;
        std::string message;
        std::wstring textStart;
    };
    std::string millionLines;
    millionLines.reserve(9000000);
    for (int i = 0; i < 1000000; ++i) millionLines += "PC" + std::to_string(i) + "\r\n";
    const Case cases[] = {
        {L"a million lines, text too long", millionLines, std::string(129, 'x'),
         Wide("Длина сообщения -  129 . Сократите текст .")},
        {L"one line of 10 MB", std::string(10 << 20, 'N'), "текст",
         Wide("Не отправлено 1 из 1 получателя: имя слишком длинное для строки запуска Netsend.exe.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sandbox_.WriteFileBytes(sandbox_.InWork(L"List.txt"), c.list);
        tavrix_->SetText1251(MessageFieldId, c.message);
        tavrix_->Click(SendGroupButtonId);
        HWND box = tavrix_->WaitForMessageBox(180s);
        ASSERT_NE(box, nullptr);
        const MessageBoxContent content = ReadMessageBox(box);
        EXPECT_EQ(content.title, NotSentTitle);
        EXPECT_EQ(content.text.substr(0, c.textStart.size()), c.textStart) << Narrow(content.text);
        ASSERT_TRUE(CloseMessageBox(box));
        EXPECT_TRUE(tavrix_->CommandNow(SendGroupButtonId, BN_SETFOCUS)) << "the window did not come back";
    }
    EXPECT_EQ(tavrix_->ProcessesStarted(), 0u);
}

// As the fault was found: a List.txt of nothing but zero bytes, a text, a
// click. The program lives on, says the line is too long, lets the list go,
// ends with 0, and its memory does not follow the size of the file.
TEST(RobustnessZeroFilledList, IsReportedWithMemoryFlatAndTheProgramEndsWithZero) {
    struct Case {
        const char* what;
        LONGLONG size;
    };
    const Case cases[] = {
        {"10 MB", 10LL << 20},
        {"1 GB", 1LL << 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Sandbox sandbox;
        sandbox.AddDeliveryTool();
        const std::wstring list = sandbox.InWork(L"List.txt");
        ASSERT_TRUE(WriteSparseZeros(list, c.size));
        TavrixProcess tavrix(sandbox);
        ASSERT_NE(tavrix.WaitForMainDialog(), nullptr);
        MemoryWatch memory(tavrix.ProcessId());
        // A box first, so that what showing one costs is in the baseline.
        tavrix.Click(SendGroupButtonId);
        HWND askForText = tavrix.WaitForMessageBox();
        ASSERT_NE(askForText, nullptr);
        ASSERT_TRUE(CloseMessageBox(askForText));
        ASSERT_TRUE(memory.Sample());
        const double workingSetBefore = memory.PeakWorkingSetMb();
        const double privateBefore = memory.PeakPrivateMb();

        tavrix.SetText1251(MessageFieldId, "текст");
        tavrix.Click(SendGroupButtonId);
        HWND box = nullptr;
        ASSERT_TRUE(WaitUntil(
            [&] {
                memory.Sample();
                const auto boxes = tavrix.MessageBoxes();
                if (!boxes.empty()) box = boxes.front();
                return box != nullptr || !tavrix.Running();
            },
            300s));
        ASSERT_NE(box, nullptr) << "no box; the program " << (tavrix.Running() ? "is still busy" : "ended");
        memory.Sample();
        const MessageBoxContent content = ReadMessageBox(box);
        EXPECT_EQ(content.title, NotSentTitle);
        EXPECT_EQ(content.text, Wide("Не отправлено 1 из 1 получателя: имя слишком длинное для строки запуска "
                                     "Netsend.exe. Сократите эту строку в List.txt."));
        {
            const UniqueHandle other(CreateFileW(list.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
            EXPECT_TRUE(other) << "the list is held while the box is up";
        }
        ASSERT_TRUE(CloseMessageBox(box));

        std::printf("[ memory   ] List.txt of %s zero bytes: peak working set %.1f MB (%.1f MB before the send), "
                    "peak private bytes %.1f MB (%.1f MB before)\n",
                    c.what, memory.PeakWorkingSetMb(), workingSetBefore, memory.PeakPrivateMb(), privateBefore);
        EXPECT_LT(memory.PeakWorkingSetMb() - workingSetBefore, 4.0);
        EXPECT_LT(memory.PeakPrivateMb() - privateBefore, 4.0);
        EXPECT_EQ(tavrix.ProcessesStarted(), 0u);

        tavrix.Click(ExitButtonId);
        EXPECT_EQ(tavrix.WaitForExit(), 0u);
    }
}

TEST(RobustnessPicture, AHugePictureStillOpensTheWindow) {
    Sandbox sandbox;
    sandbox.AddDeliveryTool();
    // 10000 x 10000 at one bit a pixel: 12.5 MB on disk, squeezed to the window.
    constexpr int Side = 10000, RowBytes = ((Side + 31) / 32) * 4;
    std::string bitmap(14 + 40 + 8 + static_cast<std::size_t>(RowBytes) * Side, '\0');
    auto put32 = [&](std::size_t at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i) bitmap[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    };
    bitmap[0] = 'B';
    bitmap[1] = 'M';
    put32(2, static_cast<std::uint32_t>(bitmap.size()));
    put32(10, 14 + 40 + 8);
    put32(14, 40);
    put32(18, Side);
    put32(22, Side);
    bitmap[26] = 1;  // planes
    bitmap[28] = 1;  // bits per pixel
    put32(54, 0x00000000);
    put32(58, 0x00FFFFFF);
    for (std::size_t i = 62; i < bitmap.size(); i += 7) bitmap[i] = static_cast<char>(0xAA);
    sandbox.WriteFileBytes(sandbox.InWork(L"Smtp.bmp"), bitmap);

    TavrixProcess tavrix(sandbox);
    ASSERT_NE(tavrix.WaitForMainDialog(60s), nullptr);
    EXPECT_TRUE(tavrix.MessageBoxes().empty());
    tavrix.SetText1251(RecipientFieldId, "PC1");
    tavrix.SetText1251(MessageFieldId, "после картинки");
    tavrix.Click(SendOneButtonId);
    EXPECT_EQ(tavrix.WaitForLaunches(sandbox.Work(), 1).size(), 1u);
}
