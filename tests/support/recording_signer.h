// A signer of the tests' own: a key of the right shape, and a "signature"
// that is the covered bytes' first ones (padded with '#'), enough to see
// what was handed to it. It can refuse, as a platform without its key does.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ipmsg/signature.h"

namespace receivers {

inline std::string SampleKey(char seed = 1) {
    std::string key("\x06\x02\x00\x00\x00\x24\x00\x00RSA1\x00\x08\x00\x00\x01\x00\x01\x00", 20);
    for (int i = 0; key.size() < ipmsg::PublicKeyBytes; ++i) key += static_cast<char>(i * 7 + seed);
    return key;
}

class RecordingSigner : public ipmsg::Signer {
public:
    const std::string& PublicKey() const override { return key_; }
    std::optional<std::string> Sign(std::string_view covered) override {
        covered_.push_back(std::string(covered));
        if (refuse) return std::nullopt;
        std::string signature(covered.substr(0, ipmsg::SignatureBytes));
        signature.resize(ipmsg::SignatureBytes, '#');
        return signature;
    }
    bool refuse = false;
    std::vector<std::string> covered_;

private:
    std::string key_ = SampleKey();
};

}  // namespace receivers
