// The test receivers' modes (tests/support/receiver_modes.h) against the
// rules each was written from: a sequence of datagrams from one sender, and
// after each what the receiver showed and answered.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ipmsg/ipmsg.h"
#include "tests/support/receiver_modes.h"

namespace {

using receivers::Sender;

// Both senders share one address and differ only in port, so a step can tell a receiver that knows
// a sender by address from one that also looks at the port. Port 40000 likewise shows whether an
// answer went back to the source port or to a fixed 2425.
const Sender FromPort2425{0x0A000001, 2425};
const Sender FromOtherPort{0x0A000001, 40000};

// The number is text so that a test can send one that doesn't fit 32 bits, such as 99999999999.
// The default command has the bit 0x100, which asks for an acknowledgement; 0x800020 is the same
// command without it. The closing NUL is added as a std::string because a "\0" literal would
// append nothing.
std::string Message(const std::string& number, unsigned long command = 0x800120, const std::string& text = "text") {
    return "1:" + number + ":Tavrix:sender:" + std::to_string(command) + ":" + text + std::string(1, '\0');
}
// 25165825 is 0x1800001, whose low byte 1 makes it an entry; the exit below differs only in its
// low byte, 2.
std::string Entry(const std::string& number) {
    return "1:" + number + ":Tavrix:sender:25165825:Tavrix" + std::string(2, '\0');
}
std::string Exit(const std::string& number) {
    return "1:" + number + ":Tavrix:sender:25165826:" + std::string(1, '\0');
}

// A step's expectations depend on the steps before it, since one receiver takes them all in order.
struct Step {
    std::string datagram;
    Sender from;
    bool shown;
    std::string answer;  // "<port> <command> <extra>" of the acknowledgement, "" for none
};

// The acknowledgement among the answers, as "<port> <command> <extra>".
std::string Acknowledgement(const receivers::Taken& taken) {
    // One datagram can bring several answers, such as an acknowledgement and an entry, so the
    // others are passed over and the first acknowledgement is taken.
    for (const receivers::Answer& answer : taken.answers) {
        const receivers::Fields read = receivers::SplitDatagram(answer.datagram);
        // The options are masked off for the comparison only: 33, 289 and 8225 are 0x21, 0x121 and
        // 0x2021, all with the low byte 0x21. The returned text keeps the whole command word, so
        // each step still checks the options.
        if ((receivers::StrtoulOf32Bits(read.command) & receivers::ModeMask) == receivers::RecvMsg) {
            return std::to_string(answer.port) + " " + read.command + " " + read.text;
        }
    }
    // An empty result means that no acknowledgement was sent; an entry may still be among the
    // answers.
    return "";
}

// The receiver is made once for the whole sequence, so what it remembers of earlier datagrams
// carries over to later steps. A failed ASSERT_NE leaves only this function, not the test that
// called it.
void Expect(const char* mode, const std::vector<Step>& steps) {
    auto receiver = receivers::MakeReceiver(mode, "pc");
    ASSERT_NE(receiver, nullptr);
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const receivers::Taken taken = receiver->Take(steps[i].datagram, steps[i].from);
        EXPECT_EQ(taken.shown, steps[i].shown) << mode << ", step " << i + 1;
        EXPECT_EQ(Acknowledgement(taken), steps[i].answer) << mode << ", step " << i + 1;
    }
}

TEST(ReceiverModes, IpmsgForWindowsAnswersTheSourcePortWithASignedNumber) {
    // The number comes back as a signed 32-bit value: 2209568597 - 4294967296 = -2085398699. A
    // repeat from the same port is not shown but is acknowledged again, while the same number from
    // port 2425 counts as new.
    std::vector<Step> steps = {
        {Entry("2209568596"), FromOtherPort, false, ""},
        {Message("2209568597"), FromOtherPort, true, "40000 33 -2085398699"},
        {Entry("2209568598"), FromOtherPort, false, ""},
        {Message("2209568597"), FromOtherPort, false, "40000 33 -2085398699"},  // entries stay out of the ring
        {Message("2209568597"), FromPort2425, true, "2425 33 -2085398699"},     // another port, another sender
        {Message("99999999999"), FromPort2425, true, "2425 33 -1"},             // strtoul's 2^32-1
        {"2:5:Tavrix:sender:288:text", FromPort2425, false, ""},                // only version 1
        {Message("2425"), FromPort2425, true, "2425 33 2425"},
        {Message("2425"), FromPort2425, true, "2425 33 2425"},  // never a duplicate
    };
    // Sixteen other messages push the first one out of the ring.
    for (int n = 1; n <= 16; ++n) {
        // These numbers fit a positive signed value, so they come back unchanged.
        steps.push_back({Message(std::to_string(n)), FromOtherPort, true, "40000 33 " + std::to_string(n)});
    }
    // Shown again, although it was a duplicate in the fourth step: this is how the test sees that
    // the number was forgotten.
    steps.push_back({Message("2209568597"), FromOtherPort, true, "40000 33 -2085398699"});
    // Only one message has come since 16, so it is still remembered and not shown. Its command
    // lacks 0x100, so unlike the earlier duplicates it gets no acknowledgement.
    steps.push_back({Message("16", 0x800020), FromOtherPort, false, ""});  // a duplicate without send-check: no answer
    Expect("ipmsg-win", steps);
}

TEST(ReceiverModes, IptuxShowsOnlyRisingNumbersUntilAnEntry) {
    // A number must be above the last one shown, so 4 after 5 is refused, and 0 is refused even as
    // the first. After an entry a lower number passes again, as 3 does after 5. Refused messages
    // are still acknowledged, and every acknowledgement goes to 2425 even when the message came
    // from 40000. Large numbers come back unsigned here.
    Expect("iptux", {
                        {Message("0"), FromOtherPort, false, "2425 289 0"},
                        {Message("5"), FromOtherPort, true, "2425 289 5"},
                        {Message("5"), FromOtherPort, false, "2425 289 5"},
                        {Message("4"), FromPort2425, false, "2425 289 4"},  // by address, whatever the port
                        {Exit("6"), FromOtherPort, false, ""},
                        {Message("5"), FromOtherPort, false, "2425 289 5"},  // an exit forgets nothing
                        {Entry("7"), FromOtherPort, false, ""},
                        {Message("5"), FromOtherPort, true, "2425 289 5"},  // an entry forgets the last one
                        {Entry("8"), FromOtherPort, false, ""},
                        {Message("3"), FromOtherPort, true, "2425 289 3"},
                        {Message("9", 0x800120, ""), FromOtherPort, false, "2425 289 9"},  // nothing to show
                        {Message("10"), FromOtherPort, true, "2425 289 10"},
                        {Message("2209568597"), FromOtherPort, true, "2425 289 2209568597"},
                    });
}

TEST(ReceiverModes, CommandKeyTakesEveryCommandWordForANewMessage) {
    // The third message repeats the number but has 0x804120 for 0x800120, and that one added bit,
    // 0x4000, is enough to have it shown again. Only an exact repeat is dropped.
    Expect("command-key", {
                              {Message("2209568597"), FromOtherPort, true, "40000 8225 2209568597"},
                              {Message("2209568597"), FromOtherPort, false, ""},  // dropped unanswered
                              {Message("2209568597", 0x804120), FromOtherPort, true, "40000 8225 2209568597"},
                              {Entry("2209568598"), FromPort2425, false, ""},
                              {Message("2209568599"), FromPort2425, true, "2425 8225 2209568599"},
                          });
}

TEST(ReceiverModes, TheProtocolDocumentsReceiverShowsANumberOncePerAddress) {
    // A duplicate is hidden but acknowledged again, so a sender whose first acknowledgement was
    // lost still gets one.
    Expect("ack", {
                      {Message("5"), FromOtherPort, true, "40000 33 5"},
                      {Message("5"), FromOtherPort, false, "40000 33 5"},
                      {Message("5"), FromPort2425, false, "2425 33 5"},  // by address, answered to the port
                      {Entry("6"), FromOtherPort, false, ""},
                      {Message("7", 0x800020), FromOtherPort, true, ""},  // no send-check: no answer
                      {Message("2209568597"), FromOtherPort, true, "40000 33 2209568597"},
                  });
    // The first copy of each number is shown without an answer and the later copies are
    // acknowledged, so only a sender that repeats itself learns of the delivery. Number 6 starts
    // this over.
    Expect("ack-retry", {
                            {Message("5"), FromOtherPort, true, ""},
                            {Message("5"), FromOtherPort, false, "40000 33 5"},
                            {Message("5"), FromOtherPort, false, "40000 33 5"},
                            {Message("6"), FromOtherPort, true, ""},
                        });
}

TEST(ReceiverModes, ADecoyAnswersEveryCopyWithNothingThatCounts) {
    auto decoy = receivers::MakeReceiver("decoy", "pc");
    for (int copy = 1; copy <= 2; ++copy) {
        const receivers::Taken taken = decoy->Take(Message("5"), FromOtherPort);
        EXPECT_EQ(taken.shown, copy == 1);
        // Set anew for each copy, so every copy must bring its own answer with the right number
        // from another port.
        bool rightNumberElsewhere = false;
        for (const receivers::Answer& answer : taken.answers) {
            const bool acknowledges = ipmsg::IsAcknowledgement(answer.datagram, 5);
            // An answer would count only with all three together: the right number, sent from the
            // receiver's own port, to the port the message came from. Each decoy answer has to
            // miss at least one of them.
            EXPECT_FALSE(acknowledges && !answer.fromAnotherPort && answer.port == FromOtherPort.port)
                << "copy " << copy << ": " << answer.datagram.substr(0, 40);
            rightNumberElsewhere |= acknowledges && answer.fromAnotherPort;
        }
        EXPECT_TRUE(rightNumberElsewhere) << "copy " << copy;
        EXPECT_EQ(taken.answers.size(), 4u) << "copy " << copy;
    }
}

TEST(ReceiverModes, SilentShowsAndAnswersNothing) {
    // The message asks for an acknowledgement through the default command, so its absence comes
    // from the mode and not from the request.
    Expect("silent", {{Entry("1"), FromPort2425, false, ""}, {Message("2"), FromPort2425, false, ""}});
}

TEST(ReceiverModes, EntriesAreAnsweredAsEachClientDoes) {
    struct Case {
        const char* mode;
        std::uint16_t port;
        std::string command;
    };
    // The three commands are 0x800003, 0x103 and 0x3: the same low byte 3 with different options.
    // The entry comes from port 40000, yet iptux answers to 2425.
    for (const Case& c : {Case{"ipmsg-win", 40000, "8388611"}, Case{"iptux", 2425, "259"},
                          Case{"command-key", 40000, "3"}}) {
        auto receiver = receivers::MakeReceiver(c.mode, "pc");
        const receivers::Taken taken = receiver->Take(Entry("1"), FromOtherPort);
        // Stops the test before answers[0] is read from an empty list.
        ASSERT_EQ(taken.answers.size(), 1u) << c.mode;
        EXPECT_EQ(taken.answers[0].port, c.port) << c.mode;
        EXPECT_EQ(receivers::SplitDatagram(taken.answers[0].datagram).command, c.command) << c.mode;
    }
}

TEST(ReceiverModes, AMessageFromASenderNotInTheListBringsAnEntry) {
    // One receiver serves all the calls, and each message has a new number so that none is taken
    // for a duplicate.
    auto windows = receivers::MakeReceiver("ipmsg-win", "pc");
    EXPECT_EQ(windows->Take(Message("1"), FromOtherPort).answers.size(), 2u) << "acknowledgement and entry";
    // 0x880120 is the default command with 0x80000 added.
    EXPECT_EQ(windows->Take(Message("2", 0x880120), FromOtherPort).answers.size(), 1u) << "no entry: NOADDLISTOPT";
    // The answer to the entry itself is not looked at here; the call is made for what the receiver
    // remembers from it.
    windows->Take(Entry("3"), FromOtherPort);
    EXPECT_EQ(windows->Take(Message("4"), FromOtherPort).answers.size(), 1u) << "known by its entry";
}

}  // namespace
