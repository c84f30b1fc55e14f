// A receiver for the core's tests, with a clock that only moves when a test
// moves it, taking datagrams as the platform does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "netrecv/core/receiver.h"
#include "tests/support/iconv_code_page.h"

namespace netrecv::testing_station {

inline constexpr std::uint32_t Sender = 0x0A000005;  // 10.0.0.5

struct Station {
    testing_support::IconvCodePage cp1251{"CP1251"};
    Settings settings;
    Receiver receiver{Identity{u"petrov", u"KASSA-2", u"", u""}, settings, cp1251, 7, 1};
    Clock clock{1000, 1767225600, 1767236400000};

    Station() = default;
    explicit Station(Settings given) : settings(std::move(given)) {}

    // As the platform takes it, with a journal that always writes: the key
    // kept right after the arrival's line.
    std::vector<Action> Send(const std::string& datagram, std::uint32_t address = Sender, std::uint16_t port = 2425) {
        std::vector<Action> actions = receiver.Take(datagram, false, {address, port}, clock);
        for (std::size_t i = 0; i < actions.size(); ++i) {
            if (actions[i].kind != Action::Kind::Journal || actions[i].keeps == 0) continue;
            const auto kept = receiver.Kept(actions[i].keeps, clock);
            actions.insert(actions.begin() + static_cast<std::ptrdiff_t>(i) + 1, kept.begin(), kept.end());
        }
        return actions;
    }
    void Advance(std::uint64_t ms) {
        clock.tickMs += ms;
        clock.unixSeconds += ms / 1000;
        clock.localMs += static_cast<std::int64_t>(ms);
    }
};

}  // namespace netrecv::testing_station
