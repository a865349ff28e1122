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

#include "platform/windows/control/control_pipe_name.h"
#include "platform/windows/control/control_pipe_protocol.h"
#include "platform/windows/control/control_pipe_security.h"
#include "platform/windows/control/current_user.h"
#include "platform/windows/control/instance_control_client_named_pipe.h"
#include "platform/windows/control/instance_control_server_named_pipe.h"
#include "platform/windows/control/integrity_level.h"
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

constexpr wchar_t TEST_KEY_PARENT[] = L"Software\\TarvikControlTest";

// A place of its own per test (pipe names and the published value), so that parallel runs in one Wine
// session never meet, nor meet a program.
ControlPipePlace unique_place() {
    static std::atomic<int> made{0};
    const std::wstring id = std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(made++);
    return ControlPipePlace{.name_prefix = L"\\\\.\\pipe\\TarvikControlTest-" + id,
                            .key_path = std::wstring(TEST_KEY_PARENT) + L"\\" + id,
                            .value_name = L"Session test"};
}

// Random parts drawn in a given order, for names known before the server draws them; then real ones.
class ScriptedDraws {
  public:
    explicit ScriptedDraws(std::vector<std::wstring> parts) : parts_(std::move(parts)) {}
    NamedPipeControlServer::RandomPart draw() {
        return [this] { return next_ < parts_.size() ? parts_[next_++] : random_pipe_part(); };
    }

  private:
    std::vector<std::wstring> parts_;
    std::size_t next_ = 0;
};

const std::wstring FIRST_PART(32, L'a');
const std::wstring SECOND_PART(32, L'b');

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
    ~InstanceControlPipeTest() override { RegDeleteKeyW(HKEY_CURRENT_USER, place.key_path.c_str()); }
    ControlReply send(ControlVerb verb) {
        return NamedPipeControlClient(place, CONNECT_WAIT, ANSWER_WAIT).send(verb);
    }
    // The name the server got.
    const std::wstring& name() const { return server.pipe_name(); }

    const ControlPipePlace place = unique_place();
    const CurrentUser user;
    LatchAnswer latch;
    // For an answer that waits until the test lets it go; outlives the server, whose thread may read it.
    std::atomic<bool> released{false};
    ScriptedDraws draws{{FIRST_PART, SECOND_PART}};
    NamedPipeControlServer server{place, draws.draw(), CLIENT_PATIENCE};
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
    EXPECT_EQ(RawConnection(name()).exchange("shout"), "error unknown request");
    EXPECT_EQ(RawConnection(name()).exchange(""), "error unknown request");
    EXPECT_EQ(RawConnection(name()).exchange("status\n"), "error unknown request")
        << "words are matched whole";
    EXPECT_EQ(RawConnection(name()).exchange(std::string(CONTROL_PIPE_MESSAGE_LIMIT + 1, 'x')),
              "error request too long");
    EXPECT_TRUE(latch.verbs().empty()) << "nothing reached the control loop";

    EXPECT_EQ(RawConnection(name()).exchange("toggle"), "open");
    EXPECT_EQ(send(ControlVerb::Query).outcome, Outcome::Done);
}

TEST_F(InstanceControlPipeTest, SilentClientIsDroppedAndTheNextOneServed) {
    server.start(latch.answer());
    // Connected, and never a word: the server's one instance is taken until its patience runs out.
    const RawConnection silent(name());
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
    const ControlReply reply = NamedPipeControlClient(place, CONNECT_WAIT, 400ms).send(ControlVerb::Toggle);
    EXPECT_EQ(reply.outcome, Outcome::Failed);
    EXPECT_NE(reply.detail.find("did not answer"), std::string::npos) << reply.detail;
    EXPECT_LT(Clock::now() - start, 2s);
    released = true;
}

// Owner: the Administrators group (this process may name it, being in it); everyone may use it.
constexpr wchar_t ANOTHER_OWNERS_PIPE[] = L"O:BAD:(A;;GA;;;WD)";
// What a process at low integrity makes: the user's own, labelled Low as the system labels a low process's
// objects (this process may lower an object's label, not raise it).
std::wstring sandboxed_pipe(const CurrentUser& user) {
    return L"O:" + utf8_to_utf16(user.sid_string()) + L"D:(A;;GA;;;WD)S:(ML;;NW;;;LW)";
}

// What another account or sandboxed code could do first: make a pipe of the name, with the security given
// in SDDL and open to all, and wait for the user's program and command line to come.
class SquattedPipe {
  public:
    explicit SquattedPipe(const std::wstring& name, const std::wstring& security = ANOTHER_OWNERS_PIPE) {
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(security.c_str(), SDDL_REVISION_1,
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

// Nothing was written to the squatted pipe: the verb never left the client.
bool nothing_sent_to(const SquattedPipe& squatted) {
    char request[CONTROL_PIPE_MESSAGE_LIMIT];
    DWORD count = 0;
    return !(PeekNamedPipe(squatted.get(), request, sizeof(request), &count, nullptr, nullptr) && count > 0);
}

TEST_F(InstanceControlPipeTest, NoPipeUnderThePublishedNameMeansNoInstance) {
    struct Case {
        const char* what;
        std::optional<std::wstring> published;
    };
    const Case cases[] = {
        {"nothing published", std::nullopt},
        {"a stale name, its instance gone", control_pipe_name(place, FIRST_PART)},
        {"a name of another place", L"\\\\.\\pipe\\Elsewhere-" + FIRST_PART},
        {"a name without its random part", place.name_prefix},
    };
    for (const auto& [what, published] : cases) {
        if (published) publish_control_pipe_name(place, *published, user);
        const auto start = Clock::now();
        const ControlReply reply = send(ControlVerb::Query);
        EXPECT_EQ(reply.outcome, Outcome::NoInstance) << what << ": " << reply.detail;
        EXPECT_FALSE(reply.detail.empty()) << what;
        EXPECT_LT(Clock::now() - start, 1s) << what << ": no wait for a pipe that does not exist";
    }
}

TEST_F(InstanceControlPipeTest, EachStartDrawsARandomNameAndPublishesItInAVolatileKey) {
    const std::wstring one = random_pipe_part();
    EXPECT_EQ(one.size(), 32u);
    EXPECT_EQ(one.find_first_not_of(L"0123456789abcdef"), std::wstring::npos) << utf16_to_utf8(one);
    EXPECT_NE(random_pipe_part(), one);

    NamedPipeControlServer drawn(place, {}, CLIENT_PATIENCE);
    drawn.start(latch.answer());
    EXPECT_EQ(drawn.pipe_name().rfind(place.name_prefix + L"-", 0), 0u) << utf16_to_utf8(drawn.pipe_name());
    EXPECT_EQ(published_control_pipe_name(place), drawn.pipe_name());
    EXPECT_EQ(send(ControlVerb::Toggle).outcome, Outcome::Done);
    EXPECT_EQ(latch.verbs().size(), 1u);

    // Gone at logoff: only a volatile key refuses a lasting child.
    const std::wstring child_path = place.key_path + L"\\lasting";
    HKEY child = nullptr;
    const LONG made = RegCreateKeyExW(HKEY_CURRENT_USER, child_path.c_str(), 0, nullptr,
                                      REG_OPTION_NON_VOLATILE, KEY_READ, nullptr, &child, nullptr);
    if (child != nullptr) RegCloseKey(child);
    RegDeleteKeyW(HKEY_CURRENT_USER, child_path.c_str());
    EXPECT_EQ(made, ERROR_CHILD_MUST_BE_VOLATILE);
}

TEST_F(InstanceControlPipeTest, NameTakenFirstIsPassedOverAndTheNextOnePublished) {
    const SquattedPipe squatted(control_pipe_name(place, FIRST_PART));
    server.start(latch.answer());
    EXPECT_EQ(name(), control_pipe_name(place, SECOND_PART));
    EXPECT_EQ(published_control_pipe_name(place), name());

    EXPECT_EQ(send(ControlVerb::Unmute).outcome, Outcome::Done);
    EXPECT_EQ(latch.verbs(), std::vector<ControlVerb>{ControlVerb::Unmute});
    EXPECT_FALSE(squatted.was_connected()) << "the command line went to the published name only";
}

TEST_F(InstanceControlPipeTest, StartFailsWhenEveryNameDrawnIsTaken) {
    std::vector<std::unique_ptr<SquattedPipe>> squatted;
    std::vector<std::wstring> parts;
    for (int attempt = 0; attempt < NamedPipeControlServer::NAME_ATTEMPTS; ++attempt) {
        parts.push_back(std::wstring(31, L'c') + static_cast<wchar_t>(L'0' + attempt));
        squatted.push_back(std::make_unique<SquattedPipe>(control_pipe_name(place, parts.back())));
    }
    ScriptedDraws taken(parts);
    NamedPipeControlServer unlucky(place, taken.draw(), CLIENT_PATIENCE);
    try {
        unlucky.start(latch.answer());
        ADD_FAILURE() << "a server started on a taken name";
    } catch (const std::runtime_error& refused) {
        EXPECT_NE(std::string(refused.what()).find("every name"), std::string::npos) << refused.what();
    }
    EXPECT_EQ(published_control_pipe_name(place), std::nullopt) << "nothing published for a pipe not made";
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
    const RawConnection connection(name());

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

    // The label: Medium, neither written nor read from below, so that sandboxed code cannot open the pipe.
    ACL* sacl = nullptr;
    ASSERT_EQ(GetSecurityInfo(connection.get(), SE_KERNEL_OBJECT, LABEL_SECURITY_INFORMATION, nullptr,
                              nullptr, nullptr, &sacl, &descriptor),
              static_cast<DWORD>(ERROR_SUCCESS));
    ASSERT_NE(sacl, nullptr) << "no label";
    ASSERT_TRUE(GetAclInformation(sacl, &size, sizeof(size), AclSizeInformation));
    ASSERT_EQ(size.AceCount, 1u);
    ASSERT_TRUE(GetAce(sacl, 0, &entry));
    ASSERT_EQ(static_cast<ACE_HEADER*>(entry)->AceType, SYSTEM_MANDATORY_LABEL_ACE_TYPE);
    auto* label = static_cast<SYSTEM_MANDATORY_LABEL_ACE*>(entry);
    EXPECT_EQ(label->Mask,
              static_cast<DWORD>(SYSTEM_MANDATORY_LABEL_NO_WRITE_UP | SYSTEM_MANDATORY_LABEL_NO_READ_UP));
    EXPECT_EQ(label_level_of(connection.get()), SECURITY_MANDATORY_MEDIUM_RID);
    LocalFree(descriptor);

    EXPECT_EQ(sddl.find(";WD)"), std::string::npos);
    EXPECT_EQ(sddl.find(";AN)"), std::string::npos);
    EXPECT_EQ(sddl.find(";NU)"), std::string::npos);
}

// A name published by whoever could write it, pointing at a pipe that is not the running instance's.
TEST_F(InstanceControlPipeTest, PublishedPipeOfAnotherOwnerOrOfSandboxedCodeIsNotBelieved) {
    struct Case {
        const char* what;
        std::wstring security;
        const char* detail_part;
    };
    const Case cases[] = {
        {"another owner", ANOTHER_OWNERS_PIPE, "not this user's"},
        {"sandboxed code", sandboxed_pipe(user), "below this user's integrity"},
    };
    for (const auto& [what, security, detail_part] : cases) {
        const std::wstring squatted_name = control_pipe_name(place, random_pipe_part());
        const SquattedPipe squatted(squatted_name, security);
        publish_control_pipe_name(place, squatted_name, user);

        const ControlReply reply = send(ControlVerb::Unmute);
        EXPECT_EQ(reply.outcome, Outcome::Failed) << what;
        EXPECT_NE(reply.detail.find(detail_part), std::string::npos) << what << ": " << reply.detail;
        EXPECT_TRUE(squatted.was_connected()) << what << ": refused by the check, not by a missing pipe";
        EXPECT_TRUE(nothing_sent_to(squatted)) << what << ": the verb was sent";
    }
}

// Wine runs every process at one level (High), so the server process's own level is injected here; the
// real reading of it is the one every other test goes through.
TEST_F(InstanceControlPipeTest, ServerBelowMediumIntegrityIsRefusedBeforeTheVerbIsSent) {
    server.start(latch.answer());
    struct Case {
        const char* what;
        std::optional<IntegrityLevel> level;
        Outcome outcome;
    };
    const Case cases[] = {
        {"untrusted", SECURITY_MANDATORY_UNTRUSTED_RID, Outcome::Failed},
        {"low (a sandbox, an AppContainer)", SECURITY_MANDATORY_LOW_RID, Outcome::Failed},
        {"one step below medium", SECURITY_MANDATORY_MEDIUM_RID - 1, Outcome::Failed},
        {"unreadable", std::nullopt, Outcome::Failed},
        {"medium", SECURITY_MANDATORY_MEDIUM_RID, Outcome::Done},
        {"high (elevated)", SECURITY_MANDATORY_HIGH_RID, Outcome::Done},
    };
    std::size_t accepted = 0;
    for (const auto& [what, level, outcome] : cases) {
        const auto injected = [level = level](HANDLE) { return level; };
        const ControlReply reply =
            NamedPipeControlClient(place, CONNECT_WAIT, ANSWER_WAIT, injected).send(ControlVerb::Toggle);
        EXPECT_EQ(reply.outcome, outcome) << what << ": " << reply.detail;
        if (outcome == Outcome::Done) ++accepted;
    }
    EXPECT_EQ(latch.verbs().size(), accepted) << "a refused server never got the verb";

    const RawConnection connection(name());
    EXPECT_TRUE(is_trusted_level(pipe_server_level(connection.get())))
        << "this process, read for real, serves at Medium or above";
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
