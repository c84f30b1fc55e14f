#include "dispatch/message_rules.h"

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
