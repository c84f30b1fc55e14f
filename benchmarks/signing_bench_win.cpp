// What signing costs: making the key once, signing one message, and a
// receiver's check of one, through CryptoAPI as Netsend and Netrecv call it.
// Each covered text is a message Tavrix allows at its longest (128 Cyrillic
// characters) with its own packet number, so no two are alike.
//     signing_bench.exe [messages]       (default 2000)
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ipmsg/signature.h"
#include "win/signing_key_win.h"

namespace {

const wchar_t Container[] = L"Netsend.SigningKey.Bench";

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void Print(const char* what, std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    double sum = 0;
    for (double m : ms) sum += m;
    std::printf("| %s | %zu | %.2f | %.2f | %.2f | %.2f |\n", what, ms.size(), sum / ms.size(), ms[ms.size() / 2],
                ms[ms.size() * 99 / 100], sum);
}

}  // namespace

int main(int argc, char** argv) {
    const int messages = argc > 1 ? std::atoi(argv[1]) : 2000;
    HCRYPTPROV gone = 0;
    CryptAcquireContextW(&gone, Container, MS_ENH_RSA_AES_PROV_W, PROV_RSA_AES, CRYPT_DELETEKEYSET);

    DWORD error = 0;
    const Clock::time_point made = Clock::now();
    std::optional<SigningKey> key = SigningKey::Open(Container, error);
    const double makeMs = MsSince(made);
    if (!key) {
        std::printf("no key (error %lu)\n", static_cast<unsigned long>(error));
        return 1;
    }
    const Clock::time_point opened = Clock::now();
    key = SigningKey::Open(Container, error);
    const double openMs = MsSince(opened);

    std::vector<std::string> covered;
    for (int i = 0; i < messages; ++i) {
        ipmsg::SignedFields fields;
        fields.packet = std::to_string(30000000 + i);
        fields.user = u"admin";
        fields.host = u"IT-01";
        fields.command = 0x120;
        fields.sentAt = 1798000000;
        fields.recipient = "10.0." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1);
        fields.text = std::u16string(128, u'Щ');
        covered.push_back(ipmsg::CoveredBytes(fields));
    }
    std::vector<double> signMs, verifyMs;
    std::vector<std::string> signatures;
    for (const std::string& c : covered) {
        const Clock::time_point start = Clock::now();
        signatures.push_back(key->Sign(c).value_or(""));
        signMs.push_back(MsSince(start));
    }
    const SignatureCheck check;
    int valid = 0;
    for (std::size_t i = 0; i < covered.size(); ++i) {
        const Clock::time_point start = Clock::now();
        valid += check.Verify(key->PublicKey(), covered[i], signatures[i]) ? 1 : 0;
        verifyMs.push_back(MsSince(start));
    }
    std::printf("key made in %.0f ms, opened again in %.1f ms; %d of %d signatures valid\n\n", makeMs, openMs, valid,
                messages);
    std::printf("| | messages | mean ms | median ms | 99th ms | total ms |\n|---|---|---|---|---|---|\n");
    Print("sign", signMs);
    Print("verify", verifyMs);
    CryptAcquireContextW(&gone, Container, MS_ENH_RSA_AES_PROV_W, PROV_RSA_AES, CRYPT_DELETEKEYSET);
    return valid == messages ? 0 : 1;
}
