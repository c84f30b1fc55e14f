// What the window says of an entry, apart from the sender's own text. The
// address the datagram came from is the one thing a sender cannot choose, so
// it leads the «от» line: whatever names follow, however long, can only be
// cut after it.
#pragma once

#include <string>

#include "netrecv/core/receiver.h"

namespace netrecv {

// "от 10.0.0.5 — Бухгалтерия (ivanov@BUH-01)", "от 10.0.0.5 — ivanov@BUH-01"
std::u16string FromText(const Unread& entry);
// A summary's text: how many, from where, under which names, and when.
std::u16string SummaryText(const Unread& entry);
// Empty, or the line saying that files came that Netrecv did not take.
std::u16string FilesText(const Unread& entry);
// The line beside the window's mark: «Подтверждено: Служба ИТ» for a
// message a pinned key signed, «Отправитель не подтверждён» for any other.
std::u16string MarkText(const Unread& entry);

}  // namespace netrecv
