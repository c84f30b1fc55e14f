#include "dispatch/core/group_report.h"

namespace {

// "2 из 3 получателей", "1 из 21 получателя": after "из" the noun agrees
// with the total.
std::string OfRecipients(std::size_t count, std::size_t total) {
    const bool singular = total % 10 == 1 && total % 100 != 11;
    return std::to_string(count) + " из " + std::to_string(total) + (singular ? " получателя" : " получателей");
}

}  // namespace

std::vector<ReportParagraph> GroupSendReport(const GroupSendOutcome& outcome) {
    std::vector<ReportParagraph> report;
    if (outcome.notStarted > 0) {
        report.push_back({"Не удалось запустить Netsend.exe для " + OfRecipients(outcome.notStarted, outcome.lines) +
                              ".\r\nПричина: ",
                          outcome.startError});
    }
    if (outcome.withNul > 0) {
        const bool one = outcome.withNul == 1;
        report.push_back({"Не отправлено " + OfRecipients(outcome.withNul, outcome.lines) +
                              (one ? ": в имени есть нулевой байт. Исправьте эту строку в List.txt."
                                   : ": в их именах есть нулевой байт. Исправьте эти строки в List.txt."),
                          std::nullopt});
    }
    if (outcome.tooLong > 0) {
        const bool one = outcome.tooLong == 1;
        report.push_back({"Не отправлено " + OfRecipients(outcome.tooLong, outcome.lines) +
                              (one ? ": имя слишком длинное для строки запуска Netsend.exe. "
                                     "Сократите эту строку в List.txt."
                                   : ": их имена слишком длинные для строки запуска Netsend.exe. "
                                     "Сократите эти строки в List.txt."),
                          std::nullopt});
    }
    if (outcome.readError != 0) {
        report.push_back(
            {"Чтение файла List.txt прервано, остальным получателям сообщение не отправлено.\r\nПричина: ",
             outcome.readError});
    }
    return report;
}
