// A legacy code page for the native tests, from glibc's iconv: what the
// platform's MultiByteToWideChar does on Windows, for 1251 and 932 alike.
#pragma once

#include <iconv.h>

#include <string>
#include <string_view>

#include "ipmsg/code_page.h"
#include "unicode/utf8.h"

namespace testing_support {

class IconvCodePage final : public ipmsg::CodePage {
public:
    explicit IconvCodePage(std::string name) : name_(std::move(name)) {}
    std::string Encode(std::u16string_view text) const override {
        return Convert("UTF-8", name_ + "//TRANSLIT", unicode::Utf8FromUtf16(text), "?");
    }
    std::u16string Decode(std::string_view bytes) const override {
        std::u16string text;
        unicode::Utf16FromUtf8(Convert(name_, "UTF-8", std::string(bytes), "\xEF\xBF\xBD"), text);
        return text;
    }

private:
    static std::string Convert(const std::string& from, const std::string& to, std::string in, std::string_view bad) {
        iconv_t cd = iconv_open(to.c_str(), from.c_str());
        std::string out;
        char* source = in.data();
        std::size_t left = in.size();
        while (left > 0) {
            char buffer[256];
            char* target = buffer;
            std::size_t room = sizeof buffer;
            const std::size_t done = iconv(cd, &source, &left, &target, &room);
            out.append(buffer, static_cast<std::size_t>(target - buffer));
            if (done == static_cast<std::size_t>(-1) && errno != E2BIG) {
                out += bad;  // a byte with no meaning there: one replacement, and on
                ++source;
                --left;
            }
        }
        iconv_close(cd);
        return out;
    }
    std::string name_;
};

}  // namespace testing_support
