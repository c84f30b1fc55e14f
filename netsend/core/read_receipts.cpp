/*
 * Tracks who has read the messages that were delivered. Expect opens a line for a message under
 * its packet number; ReadReceiptIn then turns a datagram into a receipt, and Take finds the line
 * by the number the receipt names and counts it once. Take also says which token to answer, and
 * ReceiptAnswer encodes that answer. After Close the book accepts nothing more, while the counts
 * and notes can still be read.
 */
#include "netsend/core/read_receipts.h"

#include <algorithm>

#include "ipmsg/parse.h"
#include "unicode/decimal.h"

using unicode::DecimalText;

namespace netsend {

namespace {

// The number a READMSG names, as IP Messenger for Windows prints it
// ("%ld" of our number, which stays below 2^31).
std::optional<std::uint32_t> NamedNumber(std::string_view text) {
    // Ten digits are enough for 4294967295, and they keep the sum far below the 64-bit limit, so
    // the loop cannot overflow; 4294967296 is then turned down by the range check.
    if (text.empty() || text.size() > 10) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (value > 0xFFFFFFFFu) return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

std::u16string TwoDigits(unsigned value) {
    const std::u16string text = DecimalText(value);
    return text.size() < 2 ? u"0" + text : text;
}

std::u16string Seconds(ClockTime at) {
    return TwoDigits(at.hour) + u":" + TwoDigits(at.minute) + u":" + TwoDigits(at.second);
}

std::u16string Minutes(ClockTime at) { return TwoDigits(at.hour) + u":" + TwoDigits(at.minute); }

}  // namespace

bool SaysWhenRead(std::string_view acknowledgement) {
    const auto fields = ipmsg::SplitFields(acknowledgement);
    // Only the first seven characters are compared, so whatever follows them in the version does
    // not matter. An acknowledgement that cannot be split counts as one that will say.
    return !fields || fields->version.substr(0, 7) != "1_iptux";
}

// Cut to a bounded length, since the text comes from the network; empty when the fields cannot be
// split.
std::string AcknowledgingHost(std::string_view acknowledgement) {
    const auto fields = ipmsg::SplitFields(acknowledgement);
    return fields ? std::string(fields->host.substr(0, ipmsg::MaxNameBytes * 2)) : std::string();
}

std::optional<ReadReceipt> ReadReceiptIn(std::string_view datagram, const ipmsg::Endpoint& from) {
    if (datagram.size() > ipmsg::MaxDatagramBytes) return std::nullopt;
    const auto read = ipmsg::ParseDatagram(datagram);
    if (!read || read->Mode() != ipmsg::ReadMsg) return std::nullopt;
    const auto names = NamedNumber(read->text);
    // The token is kept and sent back as it came, so its length is held to 1 to 20 characters
    // here.
    if (!names || read->packet.empty() || read->packet.size() > 20) return std::nullopt;
    ReadReceipt receipt;
    receipt.from = from;
    receipt.names = *names;
    receipt.token = read->packet;
    receipt.host = read->host;
    receipt.wantsAnswer = read->Has(ipmsg::ReadCheckOpt);
    return receipt;
}

std::string ReceiptAnswer(const ipmsg::Message& sender, std::string_view token) {
    return ipmsg::EncodePacket(ipmsg::AnsReadMsg, sender, token);
}

// With 3 read of 5 and a server SRV: "Прочитали: 3 из 5 сеансов на SRV". An empty `server` leaves
// the count alone.
std::u16string ReceiptCountText(const ReceiptCount& count, std::u16string_view server) {
    std::u16string text = u"Прочитали: " + DecimalText(count.read) + u" из " + DecimalText(count.of);
    if (!server.empty()) text += u" сеансов на " + std::u16string(server);
    return text;
}

void ReceiptBook::Expect(std::size_t job, std::uint32_t address, std::string host, std::uint32_t packet,
                         std::uint32_t sessions, bool says, bool readCheck) {
    // The first line under a number stays; a second would make it unclear whose receipt came.
    if (closed_ || byPacket_.count(packet) != 0) return;
    Line line;
    line.job = job;
    line.address = address;
    line.host = std::move(host);
    line.packet = packet;
    // A PC that told of no sessions (0) still counts as one reader.
    line.sessions = std::clamp<std::uint32_t>(sessions, 1, MaxReceiptSessions);
    line.says = says;
    line.readCheck = readCheck;
    // Taken before the push, size() is the index the new line will have. An index stays good when
    // the vector moves its lines, a pointer would not.
    byPacket_.emplace(packet, lines_.size());
    lines_.push_back(std::move(line));
}

ReceiptBook::Taken ReceiptBook::Take(const ReadReceipt& receipt, ClockTime at) {
    Taken taken;
    if (closed_) return taken;
    const auto found = byPacket_.find(receipt.names);
    if (found == byPacket_.end()) return taken;
    Line& line = lines_[found->second];
    // The number alone is not enough: the receipt must come from the address and host the message
    // went to. The port is not compared, as it tells sessions apart.
    if (!line.says || receipt.from.address != line.address || receipt.host != line.host) return taken;
    // Port and token together mark one receipt, so a repeat is recognised and neither counts again
    // nor moves the time last read.
    const std::pair<std::uint16_t, std::string> key{receipt.from.port, receipt.token};
    const bool again = std::find(line.receipts.begin(), line.receipts.end(), key) != line.receipts.end();
    if (!again) {
        // Another session's receipt; past the sessions the PC said it has,
        // nothing more of it counts or is answered.
        if (line.receipts.size() >= line.sessions) return taken;
        line.receipts.push_back(key);
        line.last = at;
        taken.counted = true;
    }
    // Outside the check for a repeat on purpose: a receiver that sends its receipt again, its
    // answer perhaps lost, is answered again.
    if (line.readCheck && receipt.wantsAnswer) taken.answer = receipt.token;
    return taken;
}

void ReceiptBook::Close(ClockTime at) {
    // The first closing time stands, as the notes quote it.
    if (!closed_) closed_ = at;
}

ReceiptCount ReceiptBook::Count() const {
    ReceiptCount count;
    for (const Line& line : lines_) {
        // Lines that never tell are left out of both numbers, or "all read" could not be reached.
        if (!line.says) continue;
        count.read += static_cast<std::uint32_t>(line.receipts.size());
        count.of += line.sessions;
    }
    return count;
}

std::optional<std::size_t> ReceiptBook::OnlyServer() const {
    std::optional<std::size_t> only;
    for (const Line& line : lines_) {
        if (!line.says) continue;
        // Gives a job only when a single line tells of reading and has two sessions or more; a
        // second such line, or an ordinary PC, ends the search with none.
        if (only || line.sessions < 2) return std::nullopt;
        only = line.job;
    }
    return only;
}

std::vector<std::u16string> ReceiptBook::RecordNotes(std::size_t jobs) const {
    std::vector<std::u16string> notes(jobs);
    for (const Line& line : lines_) {
        // A job with no line keeps an empty note; of two lines for one job the later gives the
        // note.
        if (line.job < jobs) notes[line.job] = NoteOf(line);
    }
    return notes;
}

// A receipt outweighs the closing, so a message read in time stays "read" afterwards. Two of five
// sessions give "прочитано в 2 из 5 сеансов, последний раз в 14:05:09"; a single session gives
// just the time.
std::u16string ReceiptBook::NoteOf(const Line& line) const {
    if (!line.says) return u"о прочтении не сообщает (iptux)";
    const std::size_t read = line.receipts.size();
    std::u16string sessions;
    if (line.sessions > 1) {
        sessions = u" в " + DecimalText(read) + u" из " + DecimalText(line.sessions) + u" сеансов";
    }
    if (read > 0) {
        return u"прочитано" + sessions + (line.sessions > 1 ? u", последний раз в " : u" в ") + Seconds(line.last);
    }
    if (closed_) return u"не прочитано к " + Minutes(*closed_);
    return u"ещё не прочитано";
}

}  // namespace netsend
