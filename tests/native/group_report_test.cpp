// The report after a send to the group, for every combination of what can
// stop lines from going out: counts that read right for one, some and all
// of the lines, the paragraphs in a fixed order, and the platform's reason
// left to the caller (shown here as {code}).
#include "dispatch/core/group_report.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Flattens a report into one string, so a single comparison checks the wording, the order, the
// breaks and the codes together. A paragraph with a reason gets it appended in decimal, such as
// {23}; an empty report gives an empty string.
std::string Render(const std::vector<ReportParagraph>& report) {
    std::string text;
    for (const ReportParagraph& paragraph : report) {
        // The break goes in only once there is text before it, so the result never starts with
        // one.
        if (!text.empty()) text += ParagraphBreak;
        text += paragraph.text;
        // Tests whether a reason is present, not its value: a reason of 0 would still show as {0}.
        if (paragraph.reason) {
            text += '{';
            text += std::to_string(*paragraph.reason);
            text += '}';
        }
    }
    return text;
}

// Ends in a space because the counts follow directly: StartFailed + "1 из 3 получателей" + Reason
// + "{5}".
const std::string StartFailed = "Не удалось запустить Netsend.exe для ";
const std::string Reason = ".\r\nПричина: ";
// Singular or plural follows the number of lines held back, not the size of the list: 1 of 3 takes
// OneNul, 2 of 2 takes SomeNul. The too-long pair below works the same way.
const std::string OneNul = ": в имени есть нулевой байт. Исправьте эту строку в List.txt.";
const std::string SomeNul = ": в их именах есть нулевой байт. Исправьте эти строки в List.txt.";
const std::string OneTooLong =
    ": имя слишком длинное для строки запуска Netsend.exe. Сократите эту строку в List.txt.";
const std::string SomeTooLong =
    ": их имена слишком длинные для строки запуска Netsend.exe. Сократите эти строки в List.txt.";
// Has no count, and already ends with the reason label, so only the code is appended.
const std::string ReadStopped =
    "Чтение файла List.txt прервано, остальным получателям сообщение не отправлено.\r\nПричина: ";

TEST(GroupSendReport, EveryCombinationReadsRight) {
    struct Case {
        const char* what;
        // In the order the rows fill it: lines in the list, lines not started, the error code of
        // the start, lines with a NUL, lines too long, and the error code of the read, where 0
        // means the read did not stop.
        GroupSendOutcome outcome;
        std::string report;
    };
    // The noun agrees with the total, not with the failed count: 1 and 21 take "получателя", while
    // 3, 11 and 111 take "получателей".
    const Case cases[] = {
        {"everything went out", {3, 0, 0, 0, 0, 0}, ""},
        {"a list without lines", {0, 0, 0, 0, 0, 0}, ""},
        {"the only line not started", {1, 1, 2, 0, 0, 0}, StartFailed + "1 из 1 получателя" + Reason + "{2}"},
        {"one of three not started", {3, 1, 5, 0, 0, 0}, StartFailed + "1 из 3 получателей" + Reason + "{5}"},
        {"two of three not started", {3, 2, 5, 0, 0, 0}, StartFailed + "2 из 3 получателей" + Reason + "{5}"},
        {"all three not started", {3, 3, 2, 0, 0, 0}, StartFailed + "3 из 3 получателей" + Reason + "{2}"},
        {"21 lines: the noun agrees with 21", {21, 21, 2, 0, 0, 0},
         StartFailed + "21 из 21 получателя" + Reason + "{2}"},
        {"11 lines: but not with 11", {11, 1, 2, 0, 0, 0}, StartFailed + "1 из 11 получателей" + Reason + "{2}"},
        {"111 lines: nor with 111", {111, 111, 2, 0, 0, 0},
         StartFailed + "111 из 111 получателей" + Reason + "{2}"},
        {"one NUL line", {3, 0, 0, 1, 0, 0}, "Не отправлено 1 из 3 получателей" + OneNul},
        {"two NUL lines", {2, 0, 0, 2, 0, 0}, "Не отправлено 2 из 2 получателей" + SomeNul},
        {"the only line too long", {1, 0, 0, 0, 1, 0}, "Не отправлено 1 из 1 получателя" + OneTooLong},
        {"some lines too long", {5, 0, 0, 0, 3, 0}, "Не отправлено 3 из 5 получателей" + SomeTooLong},
        {"the read stopped", {2, 0, 0, 0, 0, 23}, ReadStopped + "{23}"},
        {"the read stopped before any line", {0, 0, 0, 0, 0, 23}, ReadStopped + "{23}"},
        {"everything at once, in this order", {10, 4, 2, 1, 2, 23},
         StartFailed + "4 из 10 получателей" + Reason + "{2}" + "\r\n\r\n" + "Не отправлено 1 из 10 получателей" +
             OneNul + "\r\n\r\n" + "Не отправлено 2 из 10 получателей" + SomeTooLong + "\r\n\r\n" + ReadStopped +
             "{23}"},
        {"too long and NUL, every line", {2, 0, 0, 1, 1, 0},
         "Не отправлено 1 из 2 получателей" + OneNul + "\r\n\r\n" + "Не отправлено 1 из 2 получателей" + OneTooLong},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Render(GroupSendReport(c.outcome)), c.report);
    }
}

// Only the start failures and the read error carry the platform's words.
TEST(GroupSendReport, TheReasonComesOnlyWithAPlatformError) {
    const auto report = GroupSendReport({10, 4, 2, 1, 2, 23});
    // Must stop the test on a mismatch, since the indexes below would run past the end of a
    // shorter report.
    ASSERT_EQ(report.size(), 4u);
    // Comparing the optional with a plain number also fails when it is empty, so presence needs no
    // check of its own.
    EXPECT_EQ(report[0].reason, 2u);
    EXPECT_FALSE(report[1].reason.has_value());
    EXPECT_FALSE(report[2].reason.has_value());
    EXPECT_EQ(report[3].reason, 23u);
}

}  // namespace
