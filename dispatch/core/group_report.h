// The report after a send to the group: what stopped some recipients from
// getting the message, counted over the lines of the list. Platform-free;
// the platform's own words for an error code are added by the caller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct GroupSendOutcome {
    std::size_t lines = 0;          // lines read from the list
    std::size_t notStarted = 0;     // lines for which the tool could not be started
    std::uint32_t startError = 0;   // the platform's code for the first of them
    std::size_t withNul = 0;        // lines left out for a NUL byte in the name
    std::size_t tooLong = 0;        // lines whose name no command can carry
    std::uint32_t readError = 0;    // the platform's code when reading the list failed
};

// One paragraph of the report; when `reason` is set, the platform's words
// for that error code follow its text.
struct ReportParagraph {
    std::string text;
    std::optional<std::uint32_t> reason;
    bool operator==(const ReportParagraph&) const = default;
};

// Empty when every line was sent and the list was read to its end.
std::vector<ReportParagraph> GroupSendReport(const GroupSendOutcome& outcome);

// Between the paragraphs of the report box.
inline constexpr const char* ParagraphBreak = "\r\n\r\n";
