#include <gtest/gtest.h>

#include <thread>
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
// (expect: whether the watched key counts as held), a verify read with the system saying held or not, or the
// system saying held when the key was first watched.
struct Step {
    enum Kind { Down, Up, Read, VerifyHeld, VerifyUp, DownAtWatch } kind;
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
        {"a key down before the watch counts until its up",
         {{Step::DownAtWatch},
          {Step::Read, true},
          {Step::Down, false},
          {Step::Up, true},
          {Step::Read, false}}},
        // AltGr's made-up left Ctrl reads held in the system's state while the hook leaves it out.
        {"a verify never sets a key held", {{Step::VerifyHeld}, {Step::Read, false}, {Step::Down, true}}},
        {"a down newer than the verify's reading survives it, the next verify clears it",
         {{Step::Down, true}, {Step::VerifyUp}, {Step::Read, true}, {Step::VerifyUp}, {Step::Read, false}}},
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
                    record.clear_released(set_of(WATCHED),
                                          step.kind == Step::VerifyHeld ? set_of(WATCHED) : KeySet());
                    break;
                case Step::DownAtWatch:
                    record.adopt(set_of(WATCHED), set_of(WATCHED));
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

    record.adopt(set_of(OTHER), set_of(OTHER));
    EXPECT_TRUE(record.take_held(set_of(OTHER)).none()) << "adopted while not watched";

    EXPECT_TRUE(record.record(WATCHED, true));
    record.watch(set_of(OTHER));  // the hotkey changed: what was known of the old key is dropped
    record.watch(set_of(WATCHED));
    EXPECT_TRUE(record.take_held(set_of(WATCHED)).none());
}

// The loop's reads run while the hook thread records, with no lock between them: no change of one thread
// may be lost under the other's. Every down and up the hook thread records is news (none is lost, so none
// looks like a repeat), and the record ends released.
TEST(KeyEventRecordTest, ReadsOnTheLoopThreadLoseNoEventOfTheHookThread) {
    KeyEventRecord record;
    record.watch(set_of(WATCHED));
    constexpr int PRESSES = 20000;
    int news = 0;
    std::thread hook_thread([&] {
        for (int press = 0; press < PRESSES; ++press) {
            news += record.record(WATCHED, true) ? 1 : 0;
            news += record.record(WATCHED, false) ? 1 : 0;
        }
    });
    for (int read = 0; read < PRESSES; ++read) {
        (void)record.take_held(set_of(WATCHED));
    }
    hook_thread.join();
    EXPECT_EQ(news, 2 * PRESSES);
    (void)record.take_held(set_of(WATCHED));
    EXPECT_TRUE(record.take_held(set_of(WATCHED)).none());
}

}  // namespace
}  // namespace tarvik::platform
