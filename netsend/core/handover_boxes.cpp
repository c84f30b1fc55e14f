/*
 * Builds the two boxes of a copy left without its outcome; each names the recipient, the
 * milliseconds waited and the same exit code that it returns in its struct.
 */
#include "netsend/core/handover_boxes.h"

#include "netsend/core/outcome.h"
#include "unicode/decimal.h"

using unicode::DecimalText;

namespace netsend {

// The job was never accepted, so the text can say outright that it was not sent, and the code is
// that of Failure::Other.
CopyBox BusyCourierBox(std::u16string_view recipient, std::uint64_t waitedMs) {
    return {std::u16string(NotDeliveredTitle),
            u"Сообщение для «" + std::u16string(recipient) +
                u"» не отправлено: курьер Netsend (копия программы, которая отправляет сообщения этого сеанса) " +
                DecimalText(waitedMs) + u" мс был занят и не принял его.\r\n\r\nКод завершения: " +
                DecimalText(static_cast<std::uint64_t>(ExitCodeFor(Failure::Other))) + u".",
            ExitCodeFor(Failure::Other)};
}

// The courier took the job and may have delivered it, so the text leaves that open, and the code
// is that of Failure::NoAnswer.
CopyBox SilentCourierBox(std::u16string_view recipient, std::uint64_t waitedMs) {
    return {std::u16string(NotDeliveredTitle),
            u"Сообщение для «" + std::u16string(recipient) +
                u"» передано курьеру Netsend (копии программы, которая отправляет сообщения этого сеанса), но за " +
                DecimalText(waitedMs) +
                u" мс он не сообщил, доставлено ли оно. Ещё раз оно не отправлялось, чтобы не прийти дважды."
                u"\r\n\r\nКод завершения: " +
                DecimalText(static_cast<std::uint64_t>(ExitCodeFor(Failure::NoAnswer))) + u".",
            ExitCodeFor(Failure::NoAnswer)};
}

}  // namespace netsend
