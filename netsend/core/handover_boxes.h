// The boxes of a copy whose hand-over ended without its outcome.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace netsend {

// The box of a copy that ends without its outcome (ReportBusyCourier,
// ReportSilentCourier), after `waitedMs`.
struct CopyBox {
    std::u16string title;
    std::u16string text;
    int exitCode = 0;
};
CopyBox BusyCourierBox(std::u16string_view recipient, std::uint64_t waitedMs);
CopyBox SilentCourierBox(std::u16string_view recipient, std::uint64_t waitedMs);
// Added to the box of a copy that delivered alone because of that.
inline constexpr std::u16string_view PipeNotOursNotice =
    u"Имя канала курьера Netsend занято другой программой: сообщение ей не передано, "
    u"эта копия отправила его сама.";

}  // namespace netsend
