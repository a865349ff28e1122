#include <gtest/gtest.h>

#include <vector>

#include "platform/windows/keys/key_event_record.h"

namespace tarvik::platform {
namespace {

constexpr PhysicalKey WATCHED = PhysicalKey::F1;
constexpr PhysicalKey OTHER = PhysicalKey::V;

KeySet set_of(PhysicalKey key) {
    KeySet keys;
    keys.set(key_index(key));
    return keys;
}

// One thing that happens: an event from the hook (expect: whether it wakes the loop), a read by the loop
// (expect: whether the watched key counts as held), or a verify read with the system saying held or not.
struct Step {
    enum Kind { Down, Up, Read, VerifyHeld, VerifyUp } kind;
    bool expect = false;
};

struct RecordCase {
    const char* name;
    std::vector<Step> steps;
};

TEST(KeyEventRecordTest, EventsLatchesAndCorrections) {
    const RecordCase cases[] = {
        {"a tap between two reads is seen once",
         {{Step::Down, true}, {Step::Up, true}, {Step::Read, true}, {Step::Read, false}}},
        {"a held key stays held until its up",
         {{Step::Down, true}, {Step::Read, true}, {Step::Read, true}, {Step::Up, true}, {Step::Read, false}}},
        {"auto-repeat wakes nothing", {{Step::Down, true}, {Step::Down, false}, {Step::Down, false}}},
        {"an up without a down wakes nothing", {{Step::Up, false}, {Step::Read, false}}},
        {"a release no event reported is seen by the verify",
         {{Step::Down, true}, {Step::Read, true}, {Step::VerifyUp}, {Step::Read, false}, {Step::Up, false}}},
        {"a verify keeps a tap that is already over",
         {{Step::Down, true}, {Step::Up, true}, {Step::VerifyUp}, {Step::Read, true}, {Step::Read, false}}},
        {"a key down before anyone listened is found by the verify",
         {{Step::VerifyHeld},
          {Step::Read, true},
          {Step::Down, false},
          {Step::Up, true},
          {Step::Read, false}}},
    };
    for (const RecordCase& record_case : cases) {
        KeyEventRecord record;
        record.watch(set_of(WATCHED));
        int index = 0;
        for (const Step& step : record_case.steps) {
            switch (step.kind) {
                case Step::Down:
                case Step::Up:
                    EXPECT_EQ(record.record(WATCHED, step.kind == Step::Down), step.expect)
                        << record_case.name << ", step " << index;
                    break;
                case Step::Read:
                    EXPECT_EQ(record.take_held(set_of(WATCHED)).test(key_index(WATCHED)), step.expect)
                        << record_case.name << ", step " << index;
                    break;
                case Step::VerifyHeld:
                case Step::VerifyUp:
                    record.correct(set_of(WATCHED),
                                   step.kind == Step::VerifyHeld ? set_of(WATCHED) : KeySet());
                    break;
            }
            ++index;
        }
    }
}

TEST(KeyEventRecordTest, KeysThatAreNotWatchedAreNeitherNewsNorKept) {
    KeyEventRecord record;
    record.watch(set_of(WATCHED));
    EXPECT_FALSE(record.record(OTHER, true));
    EXPECT_TRUE(record.take_held(set_of(OTHER)).none());

    EXPECT_TRUE(record.record(WATCHED, true));
    record.watch(set_of(OTHER));  // the hotkey changed: what was known of the old key is dropped
    record.watch(set_of(WATCHED));
    EXPECT_TRUE(record.take_held(set_of(WATCHED)).none());
}

}  // namespace
}  // namespace tarvik::platform
