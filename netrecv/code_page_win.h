// A legacy code page through the platform's own converters.
#pragma once

#include <windows.h>

#include "ipmsg/code_page.h"

namespace netrecv {

class WindowsCodePage final : public ipmsg::CodePage {
public:
    explicit WindowsCodePage(UINT page) : page_(page == 0 ? GetACP() : page) {}
    std::string Encode(std::u16string_view text) const override;
    std::u16string Decode(std::string_view bytes) const override;
    UINT Page() const { return page_; }

private:
    UINT page_;
};

bool IsKnownCodePage(std::uint32_t page);

}  // namespace netrecv
