// The Terminal Services calls behind the WtsApi seam. A PC that drops RPC
// traffic can keep them waiting for a long time.
#include "win/wts_owners_win.h"

#include <atomic>
#include <memory>

#include "netsend/core/delivery.h"
#include "netsend/core/outcome.h"
#include "netsend/core/wts.h"
#include "netsend/threads_win.h"
#include "netsend/wts_win.h"
#include "win/system_error_words_win.h"
#include "win/text_codec_win.h"

namespace netsend {

namespace {

class PlatformWts final : public WtsApi {
public:
    explicit PlatformWts(std::shared_ptr<const std::atomic<bool>> abandoned) : abandoned_(std::move(abandoned)) {}

    std::uint32_t Open(std::u16string_view server) override {
        std::wstring name = WideFromUtf16(server);
        SetLastError(0);
        server_.reset(WTSOpenServerW(name.data()));
        if (!server_) {
            const DWORD error = GetLastError();
            return error != 0 ? error : ERROR_INVALID_HANDLE;
        }
        return 0;
    }

    std::uint32_t EnumerateSessions(std::vector<WtsSession>& sessions) override {
        WTS_SESSION_INFOW* list = nullptr;
        DWORD count = 0;
        if (!WTSEnumerateSessionsW(server_.get(), 0, 1, &list, &count)) {
            const DWORD error = GetLastError();
            return error != 0 ? error : ERROR_GEN_FAILURE;
        }
        const UniqueWtsMemory owned(list);
        for (DWORD i = 0; i < count; ++i) {
            sessions.push_back({static_cast<std::uint32_t>(list[i].SessionId), list[i].State == WTSActive});
        }
        return 0;
    }

    std::uint32_t SendToSession(std::uint32_t session, std::u16string_view title, std::u16string_view text,
                                std::uint32_t boxSeconds) override {
        if (abandoned_->load()) return ERROR_TIMEOUT;
        std::wstring wideTitle = WideFromUtf16(title);
        std::wstring wideText = WideFromUtf16(text);
        DWORD response = 0;
        // Not waiting for the person to press OK: the box is delivered once it is up.
        const auto bytes = [](const std::wstring& text) { return static_cast<DWORD>(text.size() * sizeof(wchar_t)); };
        if (!WTSSendMessageW(server_.get(), session, wideTitle.data(), bytes(wideTitle), wideText.data(), bytes(wideText),
                             MB_OK | MB_ICONINFORMATION | MB_SETFOREGROUND, boxSeconds, &response, FALSE)) {
            const DWORD error = GetLastError();
            return error != 0 ? error : ERROR_GEN_FAILURE;
        }
        return 0;
    }

    void Close() override { server_.reset(); }

    std::u16string ErrorText(std::uint32_t error) override { return SystemErrorReason(error); }

private:
    std::shared_ptr<const std::atomic<bool>> abandoned_;
    UniqueWtsServer server_;
};

}  // namespace

bool StartWtsDelivery(const Settings& settings, const Signature& signature, std::u16string_view recipient,
                      std::u16string_view text, std::shared_ptr<const std::atomic<bool>> abandoned,
                      std::function<void(TransportOutcome outcome, bool interrupted)> done) {
    // The thread gets copies: it may outlive the burst's interest in it.
    auto deliver = [server = std::u16string(recipient), title = MessageTitle(signature.sender),
                    body = std::u16string(text), boxSeconds = settings.wtsBoxSeconds, abandoned = std::move(abandoned),
                    done = std::move(done)] {
        bool interrupted = false;
        TransportOutcome outcome = RunBehindBarrier(
            [&] {
                PlatformWts api(abandoned);
                return DeliverByWts(api, server, title, body, boxSeconds);
            },
            [&](CaughtFailure failure) noexcept {
                interrupted = true;
                return InterruptedOutcome(failure == CaughtFailure::OutOfMemory);
            });
        if (!abandoned->load()) done(std::move(outcome), interrupted);
    };
    return StartThread(WorkerStackBytes, std::move(deliver)).valid();
}

}  // namespace netsend
