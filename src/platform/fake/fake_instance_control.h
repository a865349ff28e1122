#pragma once

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/instance_control.h"

namespace tarvik::fake {

// Keeps the answer it is started with, for the test to ask as the command line would.
class FakeInstanceControlServer final : public platform::InstanceControlServer {
  public:
    void start(Answer given) override {
        if (!start_failure.empty()) {
            if (name_taken) {
                throw platform::ControlNameTaken(start_failure);
            }
            throw std::runtime_error(start_failure);
        }
        answer = std::move(given);
    }
    void muted_changed(MuteState state) override { changes.push_back(state); }

    // Set: start fails with it, as a taken name when `name_taken`.
    std::string start_failure;
    bool name_taken = false;
    Answer answer;
    std::vector<MuteState> changes;
};

// Gives one scripted reply and remembers the verbs it was asked to send.
class FakeInstanceControlClient final : public platform::InstanceControlClient {
  public:
    explicit FakeInstanceControlClient(platform::ControlReply scripted) : reply(std::move(scripted)) {}
    platform::ControlReply send(platform::ControlVerb verb) override {
        sent.push_back(verb);
        return reply;
    }

    platform::ControlReply reply;
    std::vector<platform::ControlVerb> sent;
};

}  // namespace tarvik::fake
