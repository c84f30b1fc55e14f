// The message rule and the delivery command line. Platform-free: every text
// here is a Windows-1251 byte string, and lengths count those bytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

inline constexpr std::size_t MaxMessageLength = 128;

// The longest command line the platform starts, in characters (bytes here).
inline constexpr std::size_t MaxCommandLineLength = 32766;

// The send to one and the send to the group spell the tool's name differently;
// file names ignore case on the platform, so both start the same file.
inline constexpr std::string_view SendOnePrefix = "NetSend.exe /";
inline constexpr std::string_view SendGroupPrefix = "Netsend.exe /";
inline constexpr std::string_view ArgumentSeparator = " /";

// Title of every box that says a message did not go out. Its first letter is
// the Latin capital C, as the program has always shown it.
inline constexpr std::string_view NotSentTitle = "Cообщение не отправлено";

// The length rule sees the text exactly as read: outer spaces and CR LF count.
bool MessageFits(std::string_view text);

std::string OverlongMessageText(std::size_t length);

// Strips space characters (byte 32) only; tabs, CR and LF stay.
std::string_view TrimSpaces(std::string_view text);

// prefix + trimmed recipient + " /" + trimmed text; nothing quoted or escaped.
std::string ComposeDeliveryCommand(std::string_view prefix, std::string_view recipient,
                                   std::string_view text);

// The longest recipient, outer spaces aside, that a command of this prefix
// and text still carries within the platform's limit; with no text, the
// longest any command of this prefix can carry. The text fits the length rule.
std::size_t LongestRecipient(std::string_view prefix, std::string_view text = {});

// The refusal of a recipient of that length (outer spaces aside), longer
// than the `longest` a command can carry.
std::string RecipientTooLongText(std::size_t length, std::size_t longest);
