#include "mute/endpoint_changes.h"

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "platform/fake/fake_capture_endpoints.h"

namespace tarvik {
namespace {

using Set = fake::FakeCaptureEndpoints::Set;

// One thing that happens to the microphones between two cycles, done by someone else.
struct Outside {
    enum class Does { Arrives, Changes, Goes };
    Does does;
    std::string mic;
    bool muted = false;
};

using D = Outside::Does;
constexpr MuteState M = MuteState::Muted;
constexpr MuteState O = MuteState::Open;

struct ChangeCase {
    const char* name;
    MuteState target_at_report;  // the state the loop had applied when the changes were reported
    std::vector<Outside> outside;
    MuteState target_at_cycle;  // the cycle's own target, applied to every endpoint first when it differs
    std::vector<Set> sets;
    std::map<std::string, bool> mics_after;
};

void PrintTo(const ChangeCase& change_case, std::ostream* out) {
    *out << change_case.name;
}

class EndpointChanges : public ::testing::TestWithParam<ChangeCase> {};

// The cycle as the loop runs it over two microphones, mic1 and mic2: the apply of a changed target, then the
// answer to what was reported before.
TEST_P(EndpointChanges, AnswerFollowsTheRuleAgainstTheCurrentTarget) {
    const ChangeCase& change_case = GetParam();
    fake::FakeCaptureEndpoints endpoints;
    endpoints.mics = {{"mic1", false}, {"mic2", false}};
    endpoints.apply_mute(change_case.target_at_report);
    for (const Outside& happening : change_case.outside) {
        switch (happening.does) {
            case D::Arrives:
                endpoints.arrive(happening.mic, happening.muted);
                break;
            case D::Changes:
                endpoints.change_from_outside(happening.mic, happening.muted);
                break;
            case D::Goes:
                endpoints.remove(happening.mic);
                break;
        }
    }
    if (change_case.target_at_cycle != change_case.target_at_report) {
        endpoints.apply_mute(change_case.target_at_cycle);
    }

    answer_endpoint_changes(endpoints, change_case.target_at_cycle);
    EXPECT_EQ(endpoints.sets, change_case.sets);
    EXPECT_EQ(endpoints.mics, change_case.mics_after);

    answer_endpoint_changes(endpoints, change_case.target_at_cycle);
    EXPECT_EQ(endpoints.sets, change_case.sets) << "each change is answered once";
}

INSTANTIATE_TEST_SUITE_P(
    Table, EndpointChanges,
    ::testing::Values(ChangeCase{"NothingReportedNothingSet", M, {}, M, {}, {{"mic1", true}, {"mic2", true}}},
                      ChangeCase{"ArrivalOpenWhileMutedIsMuted",
                                 M,
                                 {{D::Arrives, "mic3", false}},
                                 M,
                                 {{"mic3", true}},
                                 {{"mic1", true}, {"mic2", true}, {"mic3", true}}},
                      ChangeCase{"ArrivalMutedWhileMutedIsSetMutedToo",
                                 M,
                                 {{D::Arrives, "mic3", true}},
                                 M,
                                 {{"mic3", true}},
                                 {{"mic1", true}, {"mic2", true}, {"mic3", true}}},
                      ChangeCase{"ArrivalMutedWhileOpenIsOpened",
                                 O,
                                 {{D::Arrives, "mic3", true}},
                                 O,
                                 {{"mic3", false}},
                                 {{"mic1", false}, {"mic2", false}, {"mic3", false}}},
                      ChangeCase{"ArrivalOpenWhileOpenIsSetOpenToo",
                                 O,
                                 {{D::Arrives, "mic3", false}},
                                 O,
                                 {{"mic3", false}},
                                 {{"mic1", false}, {"mic2", false}, {"mic3", false}}},
                      ChangeCase{"OpenedFromOutsideWhileMutedIsMutedAgain",
                                 M,
                                 {{D::Changes, "mic2", false}},
                                 M,
                                 {{"mic2", true}},
                                 {{"mic1", true}, {"mic2", true}}},
                      ChangeCase{"MutedFromOutsideWhileOpenIsLeftMuted",
                                 O,
                                 {{D::Changes, "mic2", true}},
                                 O,
                                 {},
                                 {{"mic1", false}, {"mic2", true}}},
                      ChangeCase{"OpenedFromOutsideWhileOpenIsLeftAlone",
                                 O,
                                 {{D::Changes, "mic2", false}},
                                 O,
                                 {},
                                 {{"mic1", false}, {"mic2", false}}},
                      ChangeCase{"MutedFromOutsideWhileMutedIsLeftAlone",
                                 M,
                                 {{D::Changes, "mic2", true}},
                                 M,
                                 {},
                                 {{"mic1", true}, {"mic2", true}}},
                      ChangeCase{"OpeningOfAMicrophoneGoneSinceTouchesNoOther",
                                 M,
                                 {{D::Changes, "mic2", false}, {D::Goes, "mic2"}},
                                 M,
                                 {{"mic2", true}},
                                 {{"mic1", true}}},
                      ChangeCase{"ArrivalGoneSinceTouchesNoOther",
                                 O,
                                 {{D::Arrives, "mic3", true}, {D::Goes, "mic3"}},
                                 O,
                                 {{"mic3", false}},
                                 {{"mic1", false}, {"mic2", false}}},
                      ChangeCase{"SeveralChangesInOneCycleAreEachAnsweredInTheirOrder",
                                 M,
                                 {{D::Arrives, "mic3", false},
                                  {D::Changes, "mic1", false},
                                  {D::Changes, "mic2", true},
                                  {D::Changes, "mic1", true},
                                  {D::Arrives, "mic4", true}},
                                 M,
                                 {{"mic3", true}, {"mic1", true}, {"mic4", true}},
                                 {{"mic1", true}, {"mic2", true}, {"mic3", true}, {"mic4", true}}},
                      ChangeCase{"ToggleToOpenAfterTheReportIsNotUndone",
                                 M,
                                 {{D::Changes, "mic2", false}, {D::Arrives, "mic3", true}},
                                 O,
                                 {{"mic3", false}},
                                 {{"mic1", false}, {"mic2", false}, {"mic3", false}}},
                      ChangeCase{"ToggleToMutedAfterTheReportGivesArrivalsTheNewTarget",
                                 O,
                                 {{D::Changes, "mic2", true}, {D::Arrives, "mic3", false}},
                                 M,
                                 {{"mic3", true}},
                                 {{"mic1", true}, {"mic2", true}, {"mic3", true}}}),
    [](const auto& test_info) { return std::string(test_info.param.name); });

}  // namespace
}  // namespace tarvik
