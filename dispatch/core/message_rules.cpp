#include "dispatch/core/message_rules.h"

bool MessageFits(std::string_view text) { return text.size() <= MaxMessageLength; }

std::string OverlongMessageText(std::size_t length) {
    // Two spaces between the hyphen and the digits: one ends the lead-in, the
    // other comes with the number.
    std::string result = "Длина сообщения - ";
    result += ' ';
    result += std::to_string(length);
    result += " . Сократите текст .";
    return result;
}

std::string_view TrimSpaces(std::string_view text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(' ');
    return text.substr(first, last - first + 1);
}

std::string ComposeDeliveryCommand(std::string_view prefix, std::string_view recipient,
                                   std::string_view text) {
    const auto trimmedRecipient = TrimSpaces(recipient);
    const auto trimmedText = TrimSpaces(text);
    std::string command;
    command.reserve(prefix.size() + trimmedRecipient.size() + ArgumentSeparator.size() +
                    trimmedText.size());
    command += prefix;
    command += trimmedRecipient;
    command += ArgumentSeparator;
    command += trimmedText;
    return command;
}

std::size_t LongestRecipient(std::string_view prefix, std::string_view text) {
    return MaxCommandLineLength - prefix.size() - ArgumentSeparator.size() - TrimSpaces(text).size();
}

std::string RecipientTooLongText(std::size_t length, std::size_t longest) {
    return "Имя получателя слишком длинное для строки запуска Netsend.exe: длина - " + std::to_string(length) +
           ", наибольшая - " + std::to_string(longest) + ". Сократите имя.";
}
