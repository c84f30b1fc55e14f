// An IP Messenger datagram as the test receivers read it:
// version:packet:user:host:command:extra, the extra's text ending at its
// first NUL.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

struct ReceivedDatagram {
    bool wellFormed = false;  // all five fields before the extra
    std::string packet;
    unsigned long command = 0;
    std::string text;
};

inline ReceivedDatagram ReadDatagram(const std::string& datagram) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (int f = 0; f < 5; ++f) {
        const auto colon = datagram.find(':', start);
        if (colon == std::string::npos) break;
        fields.push_back(datagram.substr(start, colon - start));
        start = colon + 1;
    }
    ReceivedDatagram read;
    read.wellFormed = fields.size() == 5;
    read.packet = fields.size() >= 2 ? fields[1] : std::string();
    if (read.wellFormed) {
        read.command = std::strtoul(fields[4].c_str(), nullptr, 10);
        const std::string extra = datagram.substr(start);
        read.text = extra.substr(0, extra.find('\0'));
    }
    return read;
}
