// Delivery through Terminal Services messages: open the recipient PC as a
// server, find its active sessions, put the box on the screen of each. The
// few platform calls sit behind WtsApi, so the logic runs against a
// stand-in as well.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "netsend/core/outcome.h"

namespace netsend {

struct WtsSession {
    std::uint32_t id = 0;
    bool active = false;
};

class WtsApi {
public:
    virtual ~WtsApi() = default;
    // Each returns 0 or the platform's error code.
    virtual std::uint32_t Open(std::u16string_view server) = 0;
    virtual std::uint32_t EnumerateSessions(std::vector<WtsSession>& sessions) = 0;
    virtual std::uint32_t SendToSession(std::uint32_t session, std::u16string_view title, std::u16string_view text,
                                        std::uint32_t boxSeconds) = 0;
    virtual void Close() = 0;
    // The platform's own words for an error code (may be empty).
    virtual std::u16string ErrorText(std::uint32_t error) = 0;
};

// Delivered when at least one active session got the box; otherwise the
// failure of the first session that refused it (or no session at all).
TransportOutcome DeliverByWts(WtsApi& api, std::u16string_view server, std::u16string_view title,
                              std::u16string_view text, std::uint32_t boxSeconds);

// What a delivery still running at WtsTimeoutMs ends as.
TransportOutcome WtsTimedOut(const Settings& settings);

// The reason shown for a failure of the given kind behind an error code.
std::u16string WtsReason(Failure failure, std::uint32_t error, std::u16string_view errorText);

}  // namespace netsend
