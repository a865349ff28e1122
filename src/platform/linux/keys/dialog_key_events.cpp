#include "platform/linux/keys/dialog_key_events.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <utility>

namespace tarvik::platform {

struct DialogKeyEvents::Inbox {
    std::mutex lock;
    std::condition_variable arrived;
    std::deque<std::pair<PhysicalKey, bool>> events;
};

namespace {

class DialogKeyEventSource final : public KeyEventSource {
  public:
    explicit DialogKeyEventSource(std::shared_ptr<DialogKeyEvents::Inbox> inbox) : inbox_(std::move(inbox)) {}

    // Never ends by itself: a recording whose dialog closed waits for the next dialog's keys, and its result
    // is dropped by the dialog's owner.
    void listen(const std::function<bool(PhysicalKey key, bool is_down)>& on_event) override {
        for (;;) {
            std::pair<PhysicalKey, bool> event;
            {
                std::unique_lock lock(inbox_->lock);
                inbox_->arrived.wait(lock, [this] { return !inbox_->events.empty(); });
                event = inbox_->events.front();
                inbox_->events.pop_front();
            }
            if (on_event(event.first, event.second)) {
                return;
            }
        }
    }

  private:
    std::shared_ptr<DialogKeyEvents::Inbox> inbox_;
};

}  // namespace

DialogKeyEvents::DialogKeyEvents() = default;
DialogKeyEvents::~DialogKeyEvents() = default;

std::unique_ptr<KeyEventSource> DialogKeyEvents::make_source() {
    auto inbox = std::make_shared<Inbox>();
    std::lock_guard lock(lock_);
    std::erase_if(inboxes_, [](const std::weak_ptr<Inbox>& held) { return held.expired(); });
    inboxes_.push_back(inbox);
    return std::make_unique<DialogKeyEventSource>(std::move(inbox));
}

void DialogKeyEvents::deliver(PhysicalKey key, bool is_down) {
    std::vector<std::shared_ptr<Inbox>> listening;
    {
        std::lock_guard lock(lock_);
        for (const auto& held : inboxes_) {
            if (auto inbox = held.lock()) {
                listening.push_back(std::move(inbox));
            }
        }
    }
    for (const auto& inbox : listening) {
        {
            std::lock_guard lock(inbox->lock);
            inbox->events.emplace_back(key, is_down);
        }
        inbox->arrived.notify_one();
    }
}

}  // namespace tarvik::platform
