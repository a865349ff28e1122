#include <windows.h>
// After windows.h:
#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/windows/control/control_pipe_protocol.h"
#include "platform/windows/control/control_pipe_security.h"
#include "platform/windows/control/current_user.h"
#include "platform/windows/control/instance_control_client_named_pipe.h"
#include "platform/windows/control/instance_control_server_named_pipe.h"
#include "platform/windows/unique_handle.h"
#include "platform/windows/utf16_text.h"

namespace tarvik::platform {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Outcome = ControlReply::Outcome;

constexpr auto CLIENT_PATIENCE = 300ms;
constexpr auto CONNECT_WAIT = 3s;
constexpr auto ANSWER_WAIT = 3s;
constexpr MuteState MUTED = MuteState::Muted;
constexpr MuteState OPEN = MuteState::Open;

// A pipe of its own per test, so that parallel runs in one Wine session never meet, nor meet a program.
std::wstring unique_pipe_name() {
    static std::atomic<int> made{0};
    return L"\\\\.\\pipe\\TarvikControlTest-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
           std::to_wstring(made++);
}

// The control loop's part, as far as the pipe can tell: a latch the verbs change, and the verbs it was given.
class LatchAnswer {
  public:
    InstanceControlServer::Answer answer() {
        return [this](ControlVerb verb) -> std::optional<MuteState> {
            std::lock_guard lock(mutex_);
            verbs_.push_back(verb);
            if (verb == ControlVerb::Toggle) state_ = state_ == MUTED ? OPEN : MUTED;
            if (verb == ControlVerb::Mute) state_ = MUTED;
            if (verb == ControlVerb::Unmute) state_ = OPEN;
            return state_;
        };
    }
    std::vector<ControlVerb> verbs() {
        std::lock_guard lock(mutex_);
        return verbs_;
    }

  private:
    std::mutex mutex_;
    std::vector<ControlVerb> verbs_;
    MuteState state_ = MUTED;
};

// A connection made by hand, for what the real client never sends.
class RawConnection {
  public:
    explicit RawConnection(const std::wstring& name) {
        // The server's one instance is busy for a moment between two clients.
        for (int attempt = 0; attempt < 50 && !pipe_; ++attempt) {
            pipe_ = FileHandle(CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                           OPEN_EXISTING, 0, nullptr));
            if (!pipe_ && GetLastError() == ERROR_PIPE_BUSY) WaitNamedPipeW(name.c_str(), 100);
        }
        if (!pipe_) {
            throw std::runtime_error("no connection, error " + std::to_string(GetLastError()));
        }
        DWORD mode = PIPE_READMODE_MESSAGE;
        SetNamedPipeHandleState(pipe_.get(), &mode, nullptr, nullptr);
    }
    std::string exchange(const std::string& request) {
        DWORD count = 0;
        if (!WriteFile(pipe_.get(), request.data(), static_cast<DWORD>(request.size()), &count, nullptr)) {
            return "write failed";
        }
        char reply[CONTROL_PIPE_MESSAGE_LIMIT];
        if (!ReadFile(pipe_.get(), reply, sizeof(reply), &count, nullptr)) return "read failed";
        return std::string(reply, count);
    }
    HANDLE get() const { return pipe_.get(); }

  private:
    FileHandle pipe_;
};

class InstanceControlPipeTest : public ::testing::Test {
  protected:
    ControlReply send(ControlVerb verb) {
        return NamedPipeControlClient(name, CONNECT_WAIT, ANSWER_WAIT).send(verb);
    }

    const std::wstring name = unique_pipe_name();
    LatchAnswer latch;
    // For an answer that waits until the test lets it go; outlives the server, whose thread may read it.
    std::atomic<bool> released{false};
    NamedPipeControlServer server{name, CLIENT_PATIENCE};
};

TEST_F(InstanceControlPipeTest, EveryVerbIsAnsweredWithTheStateAfterIt) {
    server.start(latch.answer());
    struct Step {
        ControlVerb verb;
        MuteState state_after;
    };
    const Step steps[] = {
        {ControlVerb::Query, MUTED},  {ControlVerb::Toggle, OPEN}, {ControlVerb::Query, OPEN},
        {ControlVerb::Toggle, MUTED}, {ControlVerb::Unmute, OPEN}, {ControlVerb::Unmute, OPEN},
        {ControlVerb::Mute, MUTED},   {ControlVerb::Mute, MUTED},  {ControlVerb::ShowWindow, MUTED},
    };
    std::vector<ControlVerb> sent;
    for (const auto& [verb, state_after] : steps) {
        const ControlReply reply = send(verb);
        ASSERT_EQ(reply.outcome, Outcome::Done) << "after " << sent.size() << " requests: " << reply.detail;
        EXPECT_EQ(reply.mute_state, state_after) << "after " << sent.size() << " requests";
        sent.push_back(verb);
    }
    EXPECT_EQ(latch.verbs(), sent) << "each request reached the answer once, in order";
}

TEST_F(InstanceControlPipeTest, AnswerThatCannotBeGivenComesBackAsAFailureWithItsReason) {
    server.start([](ControlVerb verb) -> std::optional<MuteState> {
        if (verb == ControlVerb::Mute) throw std::runtime_error("the endpoints are gone\nsecond line");
        return std::nullopt;
    });
    const ControlReply ended = send(ControlVerb::Toggle);
    EXPECT_EQ(ended.outcome, Outcome::Failed);
    EXPECT_NE(ended.detail.find("the control loop has ended"), std::string::npos) << ended.detail;

    const ControlReply thrown = send(ControlVerb::Mute);
    EXPECT_EQ(thrown.outcome, Outcome::Failed);
    EXPECT_NE(thrown.detail.find("the endpoints are gone"), std::string::npos) << thrown.detail;
    EXPECT_EQ(thrown.detail.find('\n'), std::string::npos) << "one line: " << thrown.detail;
}

TEST_F(InstanceControlPipeTest, RequestsTheServerDoesNotKnowAreRefusedAndServingGoesOn) {
    server.start(latch.answer());
    EXPECT_EQ(RawConnection(name).exchange("shout"), "error unknown request");
    EXPECT_EQ(RawConnection(name).exchange(""), "error unknown request");
    EXPECT_EQ(RawConnection(name).exchange("status\n"), "error unknown request") << "words are matched whole";
    EXPECT_EQ(RawConnection(name).exchange(std::string(CONTROL_PIPE_MESSAGE_LIMIT + 1, 'x')),
              "error request too long");
    EXPECT_TRUE(latch.verbs().empty()) << "nothing reached the control loop";

    EXPECT_EQ(RawConnection(name).exchange("toggle"), "open");
    EXPECT_EQ(send(ControlVerb::Query).outcome, Outcome::Done);
}

TEST_F(InstanceControlPipeTest, SilentClientIsDroppedAndTheNextOneServed) {
    server.start(latch.answer());
    // Connected, and never a word: the server's one instance is taken until its patience runs out.
    const RawConnection silent(name);
    const auto start = Clock::now();
    const ControlReply reply = send(ControlVerb::Query);
    const auto waited = Clock::now() - start;
    EXPECT_EQ(reply.outcome, Outcome::Done) << reply.detail;
    EXPECT_LT(waited, CONNECT_WAIT) << "served once the silent client was dropped, within the client's wait";

    // The dropped connection is closed from the server's side.
    char byte = 0;
    DWORD count = 0;
    EXPECT_FALSE(ReadFile(silent.get(), &byte, 1, &count, nullptr));
}

TEST_F(InstanceControlPipeTest, ClientGivesUpOnAServerThatNeverAnswers) {
    server.start([this](ControlVerb) -> std::optional<MuteState> {
        while (!released) Sleep(10);
        return MuteState::Muted;
    });
    const auto start = Clock::now();
    const ControlReply reply = NamedPipeControlClient(name, CONNECT_WAIT, 400ms).send(ControlVerb::Toggle);
    EXPECT_EQ(reply.outcome, Outcome::Failed);
    EXPECT_NE(reply.detail.find("did not answer"), std::string::npos) << reply.detail;
    EXPECT_LT(Clock::now() - start, 2s);
    released = true;
}

TEST_F(InstanceControlPipeTest, NoPipeMeansNoInstance) {
    const auto start = Clock::now();
    const ControlReply reply = send(ControlVerb::Query);
    EXPECT_EQ(reply.outcome, Outcome::NoInstance);
    EXPECT_FALSE(reply.detail.empty());
    EXPECT_LT(Clock::now() - start, 1s) << "no wait for a pipe that does not exist";
}

TEST_F(InstanceControlPipeTest, SecondServerOfTheNameIsRefusedAndTheFirstGoesOn) {
    server.start(latch.answer());
    NamedPipeControlServer second(name, CLIENT_PATIENCE);
    try {
        second.start(latch.answer());
        ADD_FAILURE() << "a second server of the name started";
    } catch (const std::runtime_error& refused) {
        EXPECT_NE(std::string(refused.what()).find("another process already serves"), std::string::npos)
            << refused.what();
    }
    EXPECT_EQ(send(ControlVerb::Toggle).outcome, Outcome::Done);
    EXPECT_EQ(latch.verbs().size(), 1u);
}

// Well-known SIDs that must never be granted anything on the pipe.
bool is_forbidden_trustee(PSID sid) {
    for (const WELL_KNOWN_SID_TYPE type : {WinWorldSid, WinAnonymousSid, WinNetworkSid,
                                           WinAuthenticatedUserSid, WinBuiltinUsersSid, WinInteractiveSid}) {
        if (IsWellKnownSid(sid, type)) return true;
    }
    return false;
}

// The pipe's security as it came out, read back through a connection. Wine has one user, so no test here can
// be another account knocking; this check stands in for it. Another user's process that opens the pipe is
// checked against this DACL: it is not the owner's SID and no entry names it, nor a group it belongs to
// (Everyone, Users, Authenticated Users, Interactive), so it is granted nothing and CreateFile fails with
// ERROR_ACCESS_DENIED. Anonymous and network logons are not listed either, and remote clients are rejected
// by the pipe's mode before any access check.
TEST_F(InstanceControlPipeTest, PipeIsOwnedByTheUserAndGrantsOnlyThatUser) {
    server.start(latch.answer());
    const CurrentUser user;
    const RawConnection connection(name);

    PSID owner = nullptr;
    ACL* dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_EQ(GetSecurityInfo(connection.get(), SE_KERNEL_OBJECT,
                              OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, nullptr, &dacl,
                              nullptr, &descriptor),
              static_cast<DWORD>(ERROR_SUCCESS));
    wchar_t* text = nullptr;
    ASSERT_TRUE(ConvertSecurityDescriptorToStringSecurityDescriptorW(
        descriptor, SDDL_REVISION_1, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &text, nullptr));
    const std::string sddl = utf16_to_utf8(text);
    LocalFree(text);
    SCOPED_TRACE("security descriptor " + sddl + ", user " + user.sid_string());

    EXPECT_TRUE(user.is(owner));
    ASSERT_NE(dacl, nullptr) << "a null DACL would grant everyone everything";
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ASSERT_TRUE(GetSecurityDescriptorControl(descriptor, &control, &revision));
    EXPECT_TRUE(control & SE_DACL_PROTECTED) << "nothing inherited";

    ACL_SIZE_INFORMATION size{};
    ASSERT_TRUE(GetAclInformation(dacl, &size, sizeof(size), AclSizeInformation));
    ASSERT_EQ(size.AceCount, 1u);
    void* entry = nullptr;
    ASSERT_TRUE(GetAce(dacl, 0, &entry));
    const auto* header = static_cast<ACE_HEADER*>(entry);
    ASSERT_EQ(header->AceType, ACCESS_ALLOWED_ACE_TYPE);
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
    const PSID trustee = &allowed->SidStart;
    EXPECT_TRUE(user.is(trustee));
    EXPECT_FALSE(is_forbidden_trustee(trustee));
    EXPECT_EQ(allowed->Mask, CONTROL_PIPE_CLIENT_ACCESS);
    EXPECT_EQ(allowed->Mask & FILE_CREATE_PIPE_INSTANCE, 0u) << "nobody adds instances to the server";
    LocalFree(descriptor);

    EXPECT_EQ(sddl.find(";WD)"), std::string::npos);
    EXPECT_EQ(sddl.find(";AN)"), std::string::npos);
    EXPECT_EQ(sddl.find(";NU)"), std::string::npos);
}

// What another account could do first: make a pipe of the name, with an owner that is not the user and a
// DACL open to all, and wait for the user's program and command line to come.
class SquattedPipe {
  public:
    explicit SquattedPipe(const std::wstring& name) {
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        // Owner: the Administrators group (this process may name it, being in it); everyone may use it.
        if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(L"O:BAD:(A;;GA;;;WD)", SDDL_REVISION_1,
                                                                  &descriptor, nullptr)) {
            throw std::runtime_error("no descriptor, error " + std::to_string(GetLastError()));
        }
        SECURITY_ATTRIBUTES attributes{sizeof(attributes), descriptor, FALSE};
        pipe_ = FileHandle(CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                            PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE,
                                            PIPE_UNLIMITED_INSTANCES, CONTROL_PIPE_MESSAGE_LIMIT,
                                            CONTROL_PIPE_MESSAGE_LIMIT, 0, &attributes));
        LocalFree(descriptor);
        if (!pipe_) throw std::runtime_error("no pipe, error " + std::to_string(GetLastError()));
        connected_ = KernelHandle(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        overlapped_.hEvent = connected_.get();
        ConnectNamedPipe(pipe_.get(), &overlapped_);
    }
    ~SquattedPipe() {
        CancelIoEx(pipe_.get(), &overlapped_);
        DWORD ignored = 0;
        GetOverlappedResult(pipe_.get(), &overlapped_, &ignored, TRUE);
    }
    bool was_connected() const { return WaitForSingleObject(connected_.get(), 0) == WAIT_OBJECT_0; }
    HANDLE get() const { return pipe_.get(); }

  private:
    FileHandle pipe_;
    KernelHandle connected_;
    OVERLAPPED overlapped_{};
};

TEST_F(InstanceControlPipeTest, PipeAnotherOwnerMadeFirstIsNeitherJoinedNorBelieved) {
    const SquattedPipe squatted(name);
    EXPECT_THROW(server.start(latch.answer()), std::runtime_error);

    const ControlReply reply = send(ControlVerb::Unmute);
    EXPECT_EQ(reply.outcome, Outcome::Failed);
    EXPECT_NE(reply.detail.find("not this user's"), std::string::npos) << reply.detail;
    EXPECT_TRUE(squatted.was_connected()) << "the refusal came from the owner check, not from a missing pipe";
    char request[CONTROL_PIPE_MESSAGE_LIMIT];
    DWORD count = 0;
    EXPECT_FALSE(PeekNamedPipe(squatted.get(), request, sizeof(request), &count, nullptr, nullptr) &&
                 count > 0)
        << "the verb was not sent to a pipe that is not the user's";
}

TEST(ControlPipeProtocolTest, ServerMessagesAsTheClientReadsThem) {
    struct Case {
        std::string message;
        Outcome outcome;
        MuteState state;
        std::string detail_part;
    };
    const Case cases[] = {
        {"muted", Outcome::Done, MUTED, ""},
        {"open", Outcome::Done, OPEN, ""},
        {"error the control loop has ended", Outcome::Failed, MUTED, "the control loop has ended"},
        {"error ", Outcome::Failed, MUTED, "refused"},
        {"MUTED", Outcome::Failed, MUTED, "does not understand"},
        {"muted\r\n", Outcome::Failed, MUTED, "does not understand"},
        {"", Outcome::Failed, MUTED, "does not understand"},
    };
    for (const auto& [message, outcome, state, detail_part] : cases) {
        const ControlReply reply = control_reply_of_message(message);
        EXPECT_EQ(reply.outcome, outcome) << '"' << message << '"';
        if (outcome == Outcome::Done) {
            EXPECT_EQ(reply.mute_state, state) << '"' << message << '"';
        }
        EXPECT_NE(reply.detail.find(detail_part), std::string::npos)
            << '"' << message << "\": " << reply.detail;
    }
}

TEST(ControlPipeProtocolTest, EveryVerbHasAWordTheServerReadsBackAndErrorsFitOneMessage) {
    for (const ControlVerb verb : {ControlVerb::Toggle, ControlVerb::Mute, ControlVerb::Unmute,
                                   ControlVerb::Query, ControlVerb::ShowWindow}) {
        EXPECT_EQ(control_verb_of_word(control_request_word(verb)), verb) << control_request_word(verb);
    }
    EXPECT_EQ(control_request_word(ControlVerb::Query), "status");
    const std::string long_reason = std::string(1000, 'x');
    EXPECT_LE(control_error_reply(long_reason).size(), CONTROL_PIPE_MESSAGE_LIMIT);
    EXPECT_EQ(control_error_reply("first\r\nsecond"), "error first");
}

}  // namespace
}  // namespace tarvik::platform
