// Who has read a group's message: READMSGs as they come, matched to the
// line they were sent for, what the count shows, what ANSREADMSG goes back
// and what the record says of the line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ipmsg/ipmsg.h"
#include "netsend/core/read_receipts.h"
#include "unicode/utf8.h"

using namespace netsend;
using namespace std::string_literals;

namespace {

constexpr std::uint32_t Buh01 = 0x0A000005, Other = 0x0A000009;
constexpr std::uint32_t Sent = 1001;  // the number the message went to BUH-01 under
constexpr ClockTime ReadAt{12, 3, 5}, ClosedAt{18, 0, 40};

// A READMSG as IP Messenger for Windows' TRecvDlg makes it: its own number,
// the opened message's number, READCHECKOPT kept from the message.
std::string ReadMsg(std::string host, std::uint32_t names, bool readCheck, std::string own = "77") {
    const std::uint32_t command = ipmsg::ReadMsg | (readCheck ? ipmsg::ReadCheckOpt : 0);
    return "1:" + own + ":buh:" + host + ":" + std::to_string(command) + ":" + std::to_string(names) + "\0"s;
}

enum class Answered { Once, Never, Twice, FromAnotherAddress, ByAnotherPcAtTheAddress, AfterTheWindowClosed };

struct Case {
    const char* name;
    bool readCheck;  // the message asked for READMSG to be answered
    Answered answered;
    std::uint32_t read;                // what the count shows, of 1
    std::vector<std::string> answers;  // the ANSREADMSGs' extra fields, in order
    std::u16string record;             // the line's note once the window has closed
};

class Receipts : public ::testing::TestWithParam<Case> {};

TEST_P(Receipts, CountAnswerAndRecord) {
    const Case& c = GetParam();
    ReceiptBook book;
    book.Expect(3, Buh01, "BUH-01", Sent, 0, true, c.readCheck);
    std::vector<std::string> answers;
    const auto take = [&](const std::string& datagram, std::uint32_t from) {
        const auto receipt = ReadReceiptIn(datagram, {from, 2425});
        ASSERT_TRUE(receipt.has_value());
        const ReceiptBook::Taken taken = book.Take(*receipt, ReadAt);
        if (taken.answer) answers.push_back(*taken.answer);
    };
    const std::string receipt = ReadMsg("BUH-01", Sent, c.readCheck);
    switch (c.answered) {
        case Answered::Once: take(receipt, Buh01); break;
        case Answered::Never: break;
        case Answered::Twice:
            take(receipt, Buh01);
            take(receipt, Buh01);
            break;
        case Answered::FromAnotherAddress: take(receipt, Other); break;
        case Answered::ByAnotherPcAtTheAddress: take(ReadMsg("KASSA-02", Sent, c.readCheck), Buh01); break;
        case Answered::AfterTheWindowClosed:
            book.Close(ClosedAt);
            take(receipt, Buh01);
            break;
    }
    EXPECT_EQ(book.Count(), (ReceiptCount{c.read, 1}));
    EXPECT_EQ(answers, c.answers);
    book.Close(ClosedAt);
    const std::vector<std::u16string> notes = book.RecordNotes(5);
    EXPECT_EQ(unicode::Utf8FromUtf16(notes[3]), unicode::Utf8FromUtf16(c.record));
    for (std::size_t job : {0u, 1u, 2u, 4u}) EXPECT_TRUE(notes[job].empty()) << "job " << job;
}

const std::u16string Read = u"прочитано в 12:03:05", Unread = u"не прочитано к 18:00";

INSTANTIATE_TEST_SUITE_P(
    SealedAndReadCheck, Receipts,
    ::testing::Values(
        Case{"sealed_answered", false, Answered::Once, 1, {}, Read},
        Case{"sealed_never", false, Answered::Never, 0, {}, Unread},
        Case{"sealed_twice", false, Answered::Twice, 1, {}, Read},
        Case{"sealed_another_address", false, Answered::FromAnotherAddress, 0, {}, Unread},
        Case{"sealed_another_pc", false, Answered::ByAnotherPcAtTheAddress, 0, {}, Unread},
        Case{"sealed_after_close", false, Answered::AfterTheWindowClosed, 0, {}, Unread},
        Case{"readcheck_answered", true, Answered::Once, 1, {"77"}, Read},
        Case{"readcheck_never", true, Answered::Never, 0, {}, Unread},
        // Its answer was lost: answered again, counted once.
        Case{"readcheck_twice", true, Answered::Twice, 1, {"77", "77"}, Read},
        Case{"readcheck_another_address", true, Answered::FromAnotherAddress, 0, {}, Unread},
        Case{"readcheck_another_pc", true, Answered::ByAnotherPcAtTheAddress, 0, {}, Unread},
        Case{"readcheck_after_close", true, Answered::AfterTheWindowClosed, 0, {}, Unread}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// A receipt that names a number never sent, or a line whose receiver cannot
// say: nothing counts, and the line is out of "из M".
TEST(ReceiptBook, OnlyTheLinesThatCanSayAreCountedAndOnlyTheirOwnNumbers) {
    ReceiptBook book;
    book.Expect(0, Buh01, "BUH-01", Sent, 0, true, true);
    book.Expect(1, Other, "linux-box", 1002, 0, false, true);  // iptux
    EXPECT_FALSE(book.Take(*ReadReceiptIn(ReadMsg("BUH-01", 999, true), {Buh01, 2425}), ReadAt).counted);
    EXPECT_FALSE(book.Take(*ReadReceiptIn(ReadMsg("linux-box", 1002, true), {Other, 2425}), ReadAt).counted);
    EXPECT_EQ(book.Count(), (ReceiptCount{0, 1}));
    book.Close(ClosedAt);
    EXPECT_TRUE(book.RecordNotes(2)[1] == u"о прочтении не сообщает (iptux)");
    EXPECT_TRUE(ReceiptCountText(book.Count()) == u"Прочитали: 0 из 1");
}

// Every session of a terminal server sends its own receipt, from its own
// port under its own number; no more count than its acknowledgement said.
TEST(ReceiptBook, EachSessionOfATerminalServerIsAReceiptOfItsOwn) {
    ReceiptBook book;
    book.Expect(0, Buh01, "TS-01", Sent, 7, true, true);
    for (int session = 0; session < 9; ++session) {
        const std::string own = std::to_string(500 + session);
        const auto receipt = ReadReceiptIn(ReadMsg("TS-01", Sent, true, own), {Buh01, static_cast<std::uint16_t>(50000 + session)});
        const ReceiptBook::Taken taken = book.Take(*receipt, {12, 10, static_cast<std::uint8_t>(session)});
        EXPECT_EQ(taken.counted, session < 7) << session;
        if (session == 4) {
            EXPECT_EQ(book.Count(), (ReceiptCount{5, 7}));
            EXPECT_EQ(book.OnlyServer(), std::optional<std::size_t>(0));
            EXPECT_TRUE(ReceiptCountText(book.Count(), u"TS-01") == u"Прочитали: 5 из 7 сеансов на TS-01");
            EXPECT_TRUE(book.RecordNotes(1)[0] == u"прочитано в 5 из 7 сеансов, последний раз в 12:10:04");
        }
    }
    EXPECT_EQ(book.Count(), (ReceiptCount{7, 7}));
}

TEST(ReadReceipt, OnlyAReadMsgNamingANumberIsOne) {
    const struct {
        const char* name;
        std::string datagram;
        bool taken;
    } cases[] = {
        {"IP Messenger for Windows", "1:77:buh:BUH-01:1048624:1001\0"s, true},
        {"the Java port, asking nothing", "1:77:buh:BUH-01:8240:1001\0"s, true},
        {"an acknowledgement", "1:77:buh:BUH-01:33:1001\0"s, false},
        {"a delete notice", "1:77:buh:BUH-01:49:1001\0"s, false},
        {"no number", "1:77:buh:BUH-01:48:\0"s, false},
        {"not a number", "1:77:buh:BUH-01:48:10x1\0"s, false},
        {"too many digits", "1:77:buh:BUH-01:48:99999999999\0"s, false},
        {"another version", "2:77:buh:BUH-01:48:1001\0"s, false},
        {"too big a datagram", "1:77:buh:BUH-01:48:1001\0"s + std::string(9000, 'x'), false},
    };
    for (const auto& c : cases) {
        const auto receipt = ReadReceiptIn(c.datagram, {Buh01, 2425});
        EXPECT_EQ(receipt.has_value(), c.taken) << c.name;
        if (receipt) {
            EXPECT_EQ(receipt->names, Sent) << c.name;
            EXPECT_EQ(receipt->token, "77") << c.name;
            EXPECT_EQ(receipt->host, "BUH-01") << c.name;
        }
    }
    ipmsg::Message sender;
    sender.packet = 4242;
    sender.user = u"admin";
    sender.host = u"PC";
    EXPECT_EQ(ReceiptAnswer(sender, "77"), "1:4242:admin:PC:50:77\0"s);
}

}  // namespace
