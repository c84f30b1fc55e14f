#include "dispatch/send_group_win.h"

#include <string>
#include <vector>

#include "dispatch/core/control_ids.h"
#include "dispatch/core/group_list_reader.h"
#include "dispatch/core/group_report.h"
#include "dispatch/core/message_rules.h"
#include "dispatch/launch_win.h"
#include "dispatch/send_one_win.h"
#include "win/error_mode_win.h"
#include "win/owners_win.h"
#include "win/stop_box_win.h"
#include "win/text_codec_win.h"
#include "win/window_text_win.h"

namespace {

constexpr std::string_view MissingTextText = "Введите текст для отправки сообщения.";
constexpr std::string_view InputErrorTitle = "Ошибка ввода !";

// List.txt read block by block; a failed read ends the list and is kept for
// the report after the send.
class FileByteSource final : public ByteSource {
public:
    explicit FileByteSource(HANDLE file) : file_(file) {}

    std::size_t Read(char* buffer, std::size_t capacity) override {
        if (error_ != 0) return 0;
        DWORD count = 0;
        const BOOL read = CallWithoutErrorBoxes([&] {
            return ReadFile(file_, buffer, static_cast<DWORD>(capacity), &count, nullptr);
        });
        if (!read) {
            error_ = GetLastError();
            if (error_ == 0) error_ = ERROR_READ_FAULT;
            return 0;
        }
        return count;
    }

    DWORD Error() const { return error_; }

private:
    HANDLE file_;
    DWORD error_ = 0;
};

std::wstring ReportText(const std::vector<ReportParagraph>& report) {
    std::wstring text;
    for (const ReportParagraph& paragraph : report) {
        if (!text.empty()) text += WideFrom1251(ParagraphBreak);
        text += WideFrom1251(paragraph.text);
        if (paragraph.reason) text += SystemErrorText(*paragraph.reason);
    }
    return text;
}

// List.txt, opened for the send; or no handle, after a box that says why.
// Share mode 0 keeps the list from changing under the send, and no security
// attributes keep the handle out of the started tools.
UniqueHandle OpenGroupList() {
    UniqueHandle list(CallWithoutErrorBoxes([] {
        return CreateFileA("List.txt", GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    }));
    if (!list.valid()) {
        const DWORD error = GetLastError();
        list.reset();
        ShowStopBox(WideFrom1251("Не удалось открыть файл списка группы List.txt.\r\nПричина: ") +
                        SystemErrorText(error),
                    NotSentTitle);
    }
    return list;
}

// Starts the delivery tool for one line of the list with the message text as
// the field holds it now, or counts why the line was passed over. Returns
// the text's length as measured for this line.
std::size_t SendToLine(std::string_view line, bool lineTooLong, HWND messageField, GroupSendOutcome& outcome) {
    // The field is measured again for every line. Its length in units is
    // its length in Windows-1251 bytes, so an overlong text need not be
    // copied out only to be refused.
    const auto length = static_cast<std::size_t>(GetWindowTextLengthW(messageField));
    if (length > MaxMessageLength) return length;
    const std::string text = ReadWindowText(messageField);
    if (lineTooLong || TrimSpaces(line).size() > LongestRecipient(SendGroupPrefix, text)) {
        ++outcome.tooLong;
        return text.size();
    }
    if (line.find('\0') != std::string::npos) {
        ++outcome.withNul;  // it would travel cut at the NUL
        return text.size();
    }
    const LaunchResult launch = LaunchProgram(ComposeDeliveryCommand(SendGroupPrefix, line, text));
    if (!launch.started) {
        if (outcome.notStarted++ == 0) outcome.startError = launch.error;
    }
    return text.size();
}

// What one pass over the list found, and the message text's length as last
// measured.
struct GroupPass {
    GroupSendOutcome outcome;
    std::size_t length = 0;
};

GroupPass SendToEveryLine(HANDLE list, HWND messageField) {
    FileByteSource source(list);
    // No line longer than any command can carry is collected, so a list
    // costs the same memory whatever it holds.
    GroupListReader reader(source, GroupListReader::DefaultBlockSize, LongestRecipient(SendGroupPrefix));
    GroupPass pass;
    while (!reader.AtEnd()) {
        const std::string_view line = reader.ReadLine();
        ++pass.outcome.lines;
        pass.length = SendToLine(line, reader.LineTooLong(), messageField, pass.outcome);
    }
    pass.outcome.readError = source.Error();
    return pass;
}

}  // namespace

bool AskedForGroupText(HWND dialog) {
    HWND messageField = GetDlgItem(dialog, MessageFieldId);
    if (GetWindowTextLengthW(messageField) != 0) return false;
    ShowStopBox(MissingTextText, InputErrorTitle);
    SetFocus(messageField);
    return true;
}

void SendToGroup(HWND dialog) {
    UniqueHandle list = OpenGroupList();
    if (!list.valid()) return;
    // The field is looked up once; its text is read again for every line.
    const GroupPass pass = SendToEveryLine(list.get(), GetDlgItem(dialog, MessageFieldId));
    if (pass.length > MaxMessageLength) {
        // The refusal of the text is shown while the list is still held.
        ShowOverlongMessage(pass.length);
        return;
    }
    // The report asks the user to mend List.txt: let it go first, so the
    // editor or any other program can open it while the box is up.
    list.reset();
    if (const std::vector<ReportParagraph> report = GroupSendReport(pass.outcome); !report.empty()) {
        ShowStopBox(ReportText(report), NotSentTitle);
    }
}
